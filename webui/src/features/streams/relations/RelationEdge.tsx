import * as Popover from "@radix-ui/react-popover";
import { BaseEdge, EdgeLabelRenderer, getBezierPath, type Edge, type EdgeProps } from "@xyflow/react";
import { IconInfo } from "@/components/icons";
import { formatDateTime } from "@/lib/notation/dateTime";
import type { EdgeDetails } from "./graph";

export type RelationFlowEdge = Edge<{ label: string; details?: EdgeDetails; color: string; reversed: boolean; broken: boolean }, "relation">;

const PARTICLES = 6;
const PARTICLE_PERIOD_S = 5;

// Small dots that travel along the edge the way the messages flow.
function Particles({ path, color, reversed }: { path: string; color: string; reversed: boolean }) {
  return (
    <>
      {Array.from({ length: PARTICLES }, (_, i) => (
        <circle key={i} r={2.5} fill={color} opacity={0.8}>
          <animateMotion
            dur={`${PARTICLE_PERIOD_S}s`}
            // Negative starts put every dot on the path at once.
            begin={`-${(i * PARTICLE_PERIOD_S) / PARTICLES}s`}
            repeatCount="indefinite"
            path={path}
            keyPoints={reversed ? "1;0" : "0;1"}
            keyTimes="0;1"
            calcMode="linear"
          />
        </circle>
      ))}
    </>
  );
}

function Row({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex justify-between gap-3">
      <span className="text-muted">{label}</span>
      <span className="text-right font-mono">{children}</span>
    </div>
  );
}

function DetailsBody({ details }: { details: EdgeDetails }) {
  if (details.kind === "republish") {
    return (
      <>
        <div className="font-semibold">Matched Subjects</div>
        {details.matched.length === 0
          ? "---"
          : details.matched.map((m) => (
              <div key={`${m.source}>${m.target}`} className="font-mono">
                {m.source} → {m.target}
              </div>
            ))}
      </>
    );
  }
  const c = details.config;
  const title = details.kind === "source" ? "Source Configuration" : `Mirror Configuration${c?.name ? ` ${c.name}` : ""}`;
  return (
    <>
      <div className="font-semibold">{title}</div>
      <Row label="Filter Subject">{c?.filter_subject || "---"}</Row>
      <Row label="Start Sequence">{c?.opt_start_seq || "---"}</Row>
      <Row label="Start Time">{c?.opt_start_time && !/^(0001|1970)/.test(c.opt_start_time) ? formatDateTime(c.opt_start_time) : "---"}</Row>
      <Row label="Subject Transforms">{c?.subject_transforms?.length ? c.subject_transforms.map((t) => `${t.src} → ${t.dest}`).join(", ") : "---"}</Row>
      <Row label="External Stream">{c?.external ? `API: ${c.external.api ?? "---"} Deliver: ${c.external.deliver ?? "---"}` : "---"}</Row>
    </>
  );
}

// An edge with its label and, for source, mirror and republish edges, an info
// button with the relation's configuration.
export function RelationEdge(props: EdgeProps<RelationFlowEdge>) {
  const [path, labelX, labelY] = getBezierPath(props);
  const { label = "", details, color = "#4b5563", reversed = false, broken = false } = props.data ?? {};
  return (
    <>
      <BaseEdge id={props.id} path={path} style={props.style} markerStart={props.markerStart} markerEnd={props.markerEnd} />
      {!broken && <Particles path={path} color={color} reversed={reversed} />}
      <EdgeLabelRenderer>
        <div
          className="nodrag nopan pointer-events-auto absolute flex items-center gap-1 rounded bg-panel px-1.5 py-0.5 text-xs shadow"
          style={{ transform: `translate(-50%, -50%) translate(${labelX}px, ${labelY}px)` }}
          data-testid="relation-edge-label"
        >
          {label}
          {details && (
            <Popover.Root>
              <Popover.Trigger asChild>
                <button type="button" aria-label={`${label} details`} className="text-muted hover:text-fg">
                  <IconInfo width={12} height={12} />
                </button>
              </Popover.Trigger>
              <Popover.Portal>
                <Popover.Content sideOffset={4} className="z-50 flex w-80 flex-col gap-1 rounded-md border border-border bg-panel p-3 text-xs shadow-lg">
                  <DetailsBody details={details} />
                </Popover.Content>
              </Popover.Portal>
            </Popover.Root>
          )}
        </div>
      </EdgeLabelRenderer>
    </>
  );
}
