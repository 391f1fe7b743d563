import { Logo, Spinner } from "@/components/ui";
import { currentThemeFromBody } from "@/features/theme";

export function SplashScreen() {
  return (
    <div data-testid="splash" className="flex h-full w-full flex-col items-center justify-center gap-8 bg-bg transition-opacity duration-500">
      <Logo theme={currentThemeFromBody()} size={96} />
      <Spinner size={56} />
    </div>
  );
}
