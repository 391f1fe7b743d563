import { memo } from "react";
import { Area, AreaChart } from "recharts";
import { CELL_POINTS, type Point } from "./series";

// A 48 × 24 area chart of the last 20 points of a series.
export const Sparkline = memo(function Sparkline({ points, color }: { points: Point[] | undefined; color: string }) {
  if (!points?.length) return <div className="h-6 w-12" data-points={0} />;
  return (
    <div className="h-6 w-12" data-points={points.length}>
      <AreaChart width={48} height={24} data={points.slice(-CELL_POINTS)} margin={{ top: 1, right: 0, bottom: 1, left: 0 }}>
        <Area type="monotone" dataKey="value" stroke={color} fill={color} fillOpacity={0.3} dot={false} isAnimationActive={false} />
      </AreaChart>
    </div>
  );
});
