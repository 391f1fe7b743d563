import { createContext, useContext, type ComponentType, type LazyExoticComponent, type ReactNode } from "react";
import type { Params, TabChildRoute } from "./model";

export type PageComponent = LazyExoticComponent<ComponentType> | ComponentType;

export interface RouteDefinition {
  route: string;
  icon: ReactNode | ((tab: { route: string; params: Params; activeChildRoute: TabChildRoute }) => ReactNode);
  page: PageComponent;
  children: Record<string, PageComponent>;
  // Its tabs ask their page before they close (forms with unsaved work).
  askBeforeClose?: boolean;
}

export class RouteRegistry {
  private readonly routes = new Map<string, RouteDefinition>();

  register(def: RouteDefinition): void {
    if (this.routes.has(def.route)) throw new Error(`route id ${def.route} already registered`);
    this.routes.set(def.route, def);
  }

  get(route: string): RouteDefinition | undefined {
    return this.routes.get(route);
  }

  names(): string[] {
    return [...this.routes.keys()];
  }
}

// The application's registry, composed from the features' routes.
export const RouteRegistryContext = createContext(new RouteRegistry());

export function useRouteRegistry(): RouteRegistry {
  return useContext(RouteRegistryContext);
}
