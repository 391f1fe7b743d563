import { errorMessage } from "@/api/apiClient";
import type { EditConflict } from "@/lib/edits";
import { stringifyJson } from "@/lib/json";
import type { Recheck } from "@/lib/useConfirmOnCurrent";
import { Alert } from "./ui";

// The labels of a form's fields by path ("consumer_limits.max_ack_pending");
// a path without a label of its own takes its first key's.
export type FieldLabels = Record<string, string>;

function labelOf(path: string[], labels: FieldLabels): string {
  const whole = path.join(".");
  return labels[whole] ?? labels[path[0]] ?? whole;
}

// A form value as the notice shows it.
export function shownValue(value: unknown): string {
  if (value === undefined || value === null || value === "") return "(empty)";
  if (typeof value === "boolean") return value ? "on" : "off";
  if (typeof value === "string") return `"${value}"`;
  if (typeof value === "number" || typeof value === "bigint") return String(value);
  if (Array.isArray(value) && value.length === 0) return "(empty)";
  return stringifyJson(value);
}

// Before an update is confirmed: the fields the user changed that were also
// changed elsewhere since the form opened, each with what the server holds now
// and what the update sends instead.
export function EditConflicts({ conflicts, labels }: { conflicts: EditConflict[]; labels: FieldLabels }) {
  if (conflicts.length === 0) return null;
  return (
    <div data-testid="edit-conflicts">
      <Alert variant="warning" title="Also changed elsewhere since this form opened">
        <ul className="my-1 flex list-disc flex-col gap-0.5 pl-5">
          {conflicts.map((c) => (
            <li key={c.path.join(".")}>
              <span className="font-medium">{labelOf(c.path, labels)}</span>: now {shownValue(c.current)}, yours {shownValue(c.edited)}
            </li>
          ))}
        </ul>
        Confirming replaces these with your values.
      </Alert>
    </div>
  );
}

// Why the last Confirm sent nothing (`useConfirmOnCurrent`): the record, named
// by `what` ("stream"), changed while the confirmation was open and the
// comparison now shows the new read, or it could not be read again.
export function ConfirmAgainNotice({ recheck, what }: { recheck?: Recheck; what: string }) {
  if (!recheck) return null;
  if (recheck.changed) {
    return (
      <div data-testid="confirm-again">
        <Alert variant="warning" title={`The ${what} changed while this confirmation was open`}>
          Nothing was sent. The comparison now shows your changes on top of the {what} as the server holds it now: review it and confirm again.
        </Alert>
      </div>
    );
  }
  const reason = errorMessage(recheck.failure, recheck.failure instanceof Error && recheck.failure.message ? recheck.failure.message : "no answer");
  return (
    <div data-testid="confirm-again">
      <Alert variant="destructive" title={`The ${what} could not be read again to check for changes made elsewhere`}>
        Nothing was sent ({reason}). Confirm again to retry.
      </Alert>
    </div>
  );
}
