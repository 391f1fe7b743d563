import { memo } from "react";
import { CELL_POINTS, type Point } from "./series";
import { sparkPaths } from "./sparkPath";

const WIDTH = 48;
const HEIGHT = 24;

// A 48 × 24 area chart of the last 20 points of a series. Drawn as two SVG
// paths: the live view redraws dozens of them every second.
export const Sparkline = memo(function Sparkline({ points, color }: { points: Point[] | undefined; color: string }) {
  const paths = points?.length ? sparkPaths(points.slice(-CELL_POINTS).map((p) => p.value), WIDTH, HEIGHT) : undefined;
  return (
    <div className="h-6 w-12 shrink-0" data-points={points?.length ?? 0}>
      {paths && (
        <svg width={WIDTH} height={HEIGHT} aria-hidden>
          <path d={paths.area} fill={color} fillOpacity={0.3} stroke="none" />
          <path d={paths.line} fill="none" stroke={color} strokeWidth={1} />
        </svg>
      )}
    </div>
  );
});
