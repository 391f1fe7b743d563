import type { ColumnDef } from "@tanstack/react-table";
import { CopyValue } from "@/components/CopyValue";
import { Button, Tooltip } from "@/components/ui";
import { formatDateTime } from "@/lib/notation/dateTime";
import { relativeTimeText } from "@/lib/notation/relativeTime";
import { IconPause, IconPlay, IconPull, IconPush } from "./icons";
import { pausedUntil, type ConsumerDTO } from "./types";

const isPush = (c: ConsumerDTO) => c.mode?.toLowerCase() === "push";
const acked = (c: ConsumerDTO) => c.config.ack_policy !== "None";
const Num = ({ children }: { children: React.ReactNode }) => <span className="block text-right tabular-nums">{children}</span>;

export function PauseIcon({ consumer }: { consumer: ConsumerDTO }) {
  const until = pausedUntil(consumer);
  if (!until) {
    return (
      <Tooltip content="Consumer is not paused">
        <IconPlay className="shrink-0 text-green-500" aria-label="Running" />
      </Tooltip>
    );
  }
  return (
    <Tooltip
      content={
        <>
          Consumer is paused until {formatDateTime(until)}.
          <br />
          {relativeTimeText(until, { hidePrefixSuffix: true })} remaining
        </>
      }
    >
      <IconPause className="shrink-0 text-orange-500" aria-label="Paused" />
    </Tooltip>
  );
}

function NameCell({ consumer }: { consumer: ConsumerDTO }) {
  const name = consumer.state?.name || consumer.config.name;
  const durable = !!consumer.config.durable_name;
  return (
    <span className="flex items-center gap-1.5">
      <PauseIcon consumer={consumer} />
      <Tooltip content={durable ? "Durable Consumer" : "Ephemeral Consumer"}>
        <span className="rounded bg-raised px-1 text-[10px] font-semibold">{durable ? "D" : "E"}</span>
      </Tooltip>
      <Tooltip content={isPush(consumer) ? "Push consumer" : "Pull consumer"}>
        {isPush(consumer) ? <IconPush className="shrink-0" aria-label="Push" /> : <IconPull className="shrink-0" aria-label="Pull" />}
      </Tooltip>
      {name ? (
        <CopyValue value={name} stopPropagation>
          <span className="truncate">{name}</span>
        </CopyValue>
      ) : (
        "---"
      )}
    </span>
  );
}

function FilterCell({ consumer }: { consumer: ConsumerDTO }) {
  if (isPush(consumer)) return null;
  const filters = [consumer.config.filter_subject, ...(consumer.config.filter_subjects ?? [])].filter((f): f is string => !!f);
  return (
    <span className="flex max-w-full gap-1 overflow-x-auto" style={{ maxWidth: 230 }}>
      {filters.map((f) => (
        <span key={f} className="shrink-0 rounded bg-raised px-1.5 font-mono text-xs">
          {f}
        </span>
      ))}
    </span>
  );
}

function PausedUntilCell({ consumer }: { consumer: ConsumerDTO }) {
  const text = consumer.config.paused_until;
  if (!text) return <>---</>;
  const at = pausedUntil(consumer);
  if (!at) return <>{formatDateTime(text)} (passed)</>;
  return <Tooltip content={`${relativeTimeText(at, { hidePrefixSuffix: true })} remaining`}>{formatDateTime(at)}</Tooltip>;
}

function deliveryPolicy(c: ConsumerDTO) {
  const policy = c.config.deliver_policy;
  if (!policy) return "---";
  return policy === "By Start Sequence" ? `${policy} (${c.config.opt_start_seq ?? "---"})` : policy;
}

export function consumerColumns(actions: { onEdit: (name: string) => void; onDuplicate: (name: string) => void }): ColumnDef<ConsumerDTO>[] {
  return [
    { id: "name", header: "Name", size: 340, cell: ({ row }) => <NameCell consumer={row.original} /> },
    { id: "filters", header: "Filter Subjects", size: 230, cell: ({ row }) => <FilterCell consumer={row.original} /> },
    { id: "pending", header: "Unprocessed Msgs", size: 130, cell: ({ row }) => <Num>{row.original.state?.num_pending ?? 0}</Num> },
    { id: "ackPending", header: "Outstanding Acks", size: 120, cell: ({ row }) => <Num>{(acked(row.original) ? row.original.state?.num_ack_pending ?? 0 : "---")}</Num> },
    { id: "ackFloor", header: "Ack Floor", size: 110, cell: ({ row }) => <Num>{(acked(row.original) ? row.original.state?.ack_floor?.stream_seq ?? 0 : "---")}</Num> },
    { id: "waiting", header: "Waiting Clients", size: 130, cell: ({ row }) => <Num>{row.original.state?.num_waiting ?? 0}</Num> },
    { id: "redelivered", header: "Redelivered Msgs", size: 130, cell: ({ row }) => <Num>{row.original.state?.num_redelivered ?? 0}</Num> },
    { id: "ack", header: "Ack Policy", size: 80, cell: ({ row }) => row.original.config.ack_policy || "---" },
    { id: "deliver", header: "Delivery Policy", size: 100, cell: ({ row }) => deliveryPolicy(row.original) },
    { id: "pausedUntil", header: "Paused Until", size: 200, cell: ({ row }) => <PausedUntilCell consumer={row.original} /> },
    {
      id: "actions",
      header: "",
      size: 150,
      cell: ({ row }) => {
        const name = row.original.config.name ?? "";
        return (
          <span className="flex gap-1">
            <Button size="sm" variant="ghost" onClick={(e) => (e.stopPropagation(), actions.onEdit(name))}>
              Edit
            </Button>
            <Button size="sm" variant="ghost" onClick={(e) => (e.stopPropagation(), actions.onDuplicate(name))}>
              Duplicate
            </Button>
          </span>
        );
      },
    },
  ];
}
