import { useRef, useState } from "react";
import { useController, useFormContext } from "react-hook-form";
import { IconX } from "../icons";
import { cn } from "../ui";
import { FieldShell, fieldId, useFieldError, type FieldProps } from "./FieldShell";
import { addTag, editTag, joinTags, matchingSuggestions, splitTags } from "./tags";

const UNDO_DEPTH = 20;

export function TagField(props: FieldProps & { noSpaces?: boolean; entryName?: string; suggestions?: string[] }) {
  const { control } = useFormContext();
  const {
    field: { value, onChange, onBlur },
  } = useController({ name: props.name, control });
  const error = useFieldError(props.name);
  const tags = splitTags(value as string);
  const [typed, setTyped] = useState("");
  const [selected, setSelected] = useState<number | undefined>(undefined);
  const [editing, setEditing] = useState<{ index: number; text: string } | undefined>(undefined);
  const [history, setHistory] = useState<string[][]>([]);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const tagRefs = useRef<(HTMLSpanElement | null)[]>([]);

  const commit = (next: string[]) => {
    if (joinTags(next) === joinTags(tags)) return;
    setHistory((h) => [...h, tags].slice(-UNDO_DEPTH));
    onChange(joinTags(next));
  };
  const undo = () => {
    const last = history[history.length - 1];
    if (!last) return;
    setHistory((h) => h.slice(0, -1));
    onChange(joinTags(last));
  };
  const focusTag = (i: number | undefined) => {
    setSelected(i);
    if (i === undefined) input.current?.focus();
    else tagRefs.current[i]?.focus();
  };
  const shownSuggestions = props.suggestions ? matchingSuggestions(props.suggestions, typed, tags) : [];
  const accept = (text: string) => {
    commit(addTag(tags, text));
    setTyped("");
    setHighlight(0);
  };

  const onInputKey = (e: React.KeyboardEvent<HTMLInputElement>) => {
    const mod = e.ctrlKey || e.metaKey;
    if (open && shownSuggestions.length > 0) {
      if (e.key === "ArrowDown") return (e.preventDefault(), setHighlight((h) => Math.min(h + 1, shownSuggestions.length - 1)));
      if (e.key === "ArrowUp") return (e.preventDefault(), setHighlight((h) => Math.max(h - 1, 0)));
      if (e.key === "Escape") return (e.preventDefault(), setOpen(false));
      if (e.key === "Enter") {
        e.preventDefault();
        return accept(shownSuggestions[highlight] ?? typed);
      }
    }
    if (e.key === "ArrowDown" && props.suggestions) return (e.preventDefault(), setOpen(true));
    if (e.key === "Enter" || (props.noSpaces && e.key === " ")) {
      if (e.key === " " && typed === "" && props.suggestions) return (e.preventDefault(), setOpen(true));
      e.preventDefault();
      if (typed.trim()) accept(typed);
      return;
    }
    if (e.key === " " && typed === "" && props.suggestions) return (e.preventDefault(), setOpen(true));
    if (e.key === "Backspace" && mod && typed !== "") return (e.preventDefault(), commit([]), setTyped(""));
    if (e.key === "Backspace" && typed === "" && tags.length > 0) return (e.preventDefault(), commit(tags.slice(0, -1)));
    if (e.key.toLowerCase() === "z" && mod) return (e.preventDefault(), undo());
    if (e.key === "ArrowLeft" && e.currentTarget.selectionStart === 0 && e.currentTarget.selectionEnd === 0 && tags.length > 0) {
      e.preventDefault();
      focusTag(tags.length - 1);
    }
  };

  const onTagKey = (e: React.KeyboardEvent, i: number) => {
    if (editing) return;
    if (e.key === "Enter") return (e.preventDefault(), setEditing({ index: i, text: tags[i] }));
    if (e.key === "Delete" || e.key === "Backspace") {
      e.preventDefault();
      commit(tags.filter((_, j) => j !== i));
      return focusTag(i > 0 ? i - 1 : undefined);
    }
    if (e.key === "ArrowLeft" || (e.key === "Tab" && e.shiftKey)) {
      if (i === 0 && e.key === "Tab") return;
      e.preventDefault();
      return focusTag(Math.max(0, i - 1));
    }
    if (e.key === "ArrowRight" || e.key === "Tab") {
      e.preventDefault();
      return focusTag(i + 1 < tags.length ? i + 1 : undefined);
    }
    if (e.key === "Escape") return (e.preventDefault(), focusTag(undefined));
  };

  const entry = props.entryName ?? "tag";
  return (
    <FieldShell {...props} error={error}>
      <div className="relative">
        <div
          className={cn(
            "flex min-h-8 flex-wrap items-center gap-1 rounded-md border border-border bg-bg px-1.5 py-1 focus-within:outline-2 focus-within:outline-accent",
            error && "border-danger",
          )}
        >
          {tags.map((t, i) =>
            editing?.index === i ? (
              <input
                key={`edit-${t}`}
                autoFocus
                aria-label={`Edit ${entry}`}
                value={editing.text}
                onChange={(e) => setEditing({ index: i, text: e.target.value })}
                onKeyDown={(e) => {
                  if (e.key === "Enter") {
                    e.preventDefault();
                    commit(editTag(tags, i, editing.text));
                    setEditing(undefined);
                    focusTag(undefined);
                  } else if (e.key === "Escape") {
                    e.preventDefault();
                    setEditing(undefined);
                    focusTag(i);
                  }
                }}
                onBlur={() => {
                  commit(editTag(tags, i, editing.text));
                  setEditing(undefined);
                }}
                className="h-6 w-32 rounded border border-accent bg-bg px-1 text-xs"
              />
            ) : (
              <span
                key={t}
                ref={(el) => {
                  tagRefs.current[i] = el;
                }}
                role="option"
                aria-selected={selected === i}
                tabIndex={-1}
                onKeyDown={(e) => onTagKey(e, i)}
                onFocus={() => setSelected(i)}
                onBlur={() => setSelected(undefined)}
                data-testid="tag"
                className={cn("flex h-6 items-center gap-1 rounded bg-raised px-1.5 font-mono text-xs outline-none", selected === i && "ring-2 ring-accent")}
              >
                {t}
                <button
                  type="button"
                  aria-label={`Remove tag ${t}`}
                  disabled={props.disabled}
                  onClick={() => commit(tags.filter((x) => x !== t))}
                  className="text-muted hover:text-fg"
                >
                  <IconX width={12} height={12} />
                </button>
              </span>
            ),
          )}
          <input
            ref={input}
            id={fieldId(props.name)}
            value={typed}
            placeholder={tags.length === 0 ? props.placeholder : undefined}
            disabled={props.disabled}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => {
              setTyped(e.target.value);
              setHighlight(0);
              if (props.suggestions) setOpen(true);
            }}
            onFocus={() => props.suggestions && setOpen(true)}
            onBlur={() => {
              setOpen(false);
              onBlur();
            }}
            onKeyDown={onInputKey}
            className="h-6 min-w-24 flex-1 bg-transparent px-1 text-sm outline-none"
          />
        </div>
        {open && shownSuggestions.length > 0 && (
          <div role="listbox" className="absolute z-30 mt-1 w-full rounded-md border border-border bg-panel p-1 shadow-lg">
            {shownSuggestions.map((s, i) => (
              <div
                key={s}
                role="option"
                aria-selected={i === highlight}
                tabIndex={-1}
                onMouseDown={(e) => {
                  e.preventDefault();
                  accept(s);
                }}
                className={cn("cursor-pointer rounded px-2 py-1 font-mono text-xs", i === highlight && "bg-raised")}
              >
                {s}
              </div>
            ))}
            <div className="px-2 pt-1 text-[11px] text-muted">Press Enter to accept a tag suggestion</div>
          </div>
        )}
        <p className="mt-1 text-[11px] text-muted">
          Press {props.noSpaces ? "space or enter" : "enter"} to create a new {entry}
        </p>
      </div>
    </FieldShell>
  );
}
