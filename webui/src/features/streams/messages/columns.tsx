import type { ColumnDef } from "@tanstack/react-table";
import { CopyValue } from "@/components/CopyValue";
import { formatBytes } from "@/lib/notation/byteSize";
import { formatDateTime } from "@/lib/notation/dateTime";
import type { MsgDTO } from "../types";
import { TransformIndicator } from "./TransformIndicator";

// The payload cell shows one truncated line: laying out more text than a wide
// column can show only costs time.
const PREVIEW_CHARS = 400;
const preview = (text: string | undefined) => (text && text.length > PREVIEW_CHARS ? text.slice(0, PREVIEW_CHARS) : (text ?? ""));

export const MESSAGE_COLUMNS: ColumnDef<MsgDTO>[] = [
  {
    id: "sequence",
    header: "Sequence",
    size: 100,
    cell: ({ row }) => (
      <CopyValue stopPropagation value={String(row.original.sequence)}>
        {row.original.sequence}
      </CopyValue>
    ),
  },
  {
    id: "subject",
    header: "Subject",
    size: 300,
    cell: ({ row }) => (
      <CopyValue stopPropagation value={row.original.subject}>
        <span className="rounded bg-raised px-1.5 py-0.5 font-mono text-xs">{row.original.subject}</span>
      </CopyValue>
    ),
  },
  { id: "received", header: "Received", size: 220, cell: ({ row }) => formatDateTime(row.original.created, { precise: true }) },
  { id: "size", header: "Size", size: 80, cell: ({ row }) => formatBytes(row.original.data_len, 0) },
  { id: "headers", header: "Headers", size: 65, cell: ({ row }) => Object.keys(row.original.header ?? {}).length },
  {
    id: "payload",
    header: "Payload",
    size: 520,
    cell: ({ row }) => (
      <span className="flex min-w-0 items-center gap-1">
        <TransformIndicator message={row.original} />
        <span className="truncate font-mono text-xs">{preview(row.original.data_str)}</span>
      </span>
    ),
  },
];
