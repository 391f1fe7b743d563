import { useEffect } from "react";
import { useServiceInstance } from "./api";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { instanceTabLabel, type InstanceStats } from "./model";

// The statistics of the instance this tab shows; the tab is labelled after it.
export function useInstance() {
  const ctx = useTabContext();
  const { setLabel } = useTabActions();
  const service = typeof ctx.params.microserviceName === "string" ? ctx.params.microserviceName : "";
  const id = ctx.routeInstanceId;
  useEffect(() => setLabel(instanceTabLabel(id, service)), [id, service, setLabel]);
  return useServiceInstance<InstanceStats>(ctx.connectionID, service, id);
}
