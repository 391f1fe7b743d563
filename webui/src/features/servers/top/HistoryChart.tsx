import { Area, AreaChart, CartesianGrid, Tooltip, XAxis, YAxis } from "recharts";
import type { MetricDef } from "./metrics";
import { SERIES_LENGTH, type Point } from "./series";

// The whole history of one metric of one server: up to 60 samples on a time
// axis from 0 to 59 (59 the newest).
export function HistoryChart({ def, points, server }: { def: MetricDef; points: Point[]; server: string }) {
  return (
    <div className="flex flex-col gap-1 [&_*:focus]:outline-none" data-testid="history-chart" data-points={points.length}>
      <div className="text-xs font-semibold">
        {def.header} · {server}
      </div>
      <AreaChart width={360} height={160} data={points} margin={{ top: 4, right: 8, bottom: 0, left: 0 }}>
        <CartesianGrid strokeDasharray="3 3" stroke="var(--border)" />
        <XAxis dataKey="time" type="number" domain={[0, SERIES_LENGTH - 1]} tick={{ fontSize: 10 }} stroke="var(--muted)" />
        <YAxis width={48} tick={{ fontSize: 10 }} stroke="var(--muted)" />
        <Tooltip
          contentStyle={{ background: "var(--panel)", border: "1px solid var(--border)", fontSize: 11 }}
          labelFormatter={(_, payload) => payload?.[0]?.payload?.timestamp ?? ""}
        />
        <Area type="monotone" dataKey="value" name={def.header} stroke={def.color} fill={def.color} fillOpacity={0.3} dot={false} isAnimationActive={false} />
      </AreaChart>
    </div>
  );
}
