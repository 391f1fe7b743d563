import { useEffect, useRef, useState } from "react";
import { errorMessage } from "@/api/apiClient";
import { Alert, Button, CenteredSpinner, cn, Input, Tooltip } from "@/components/ui";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { useTabParams } from "@/workspace/useTabParams";
import { useDebouncedCallback } from "@/lib/useDebounced";
import { useFocusOnOpen } from "@/lib/useFocusOnOpen";
import { useStream } from "../api";
import { useMessageResults } from "../messages/api";
import { MessageResult } from "../messages/MessageResult";
import { messageTabLabel, parseSequences, parseSubjects, requestedSequences, SEQUENCE_HINT, sequencesOfParam, stepSequences } from "../messages/model";

type Mode = "sequence" | "subject";
type PanelTab = "payload" | "headers";

// The message tab: messages by sequence or the last message of subjects.
export default function MessageDetailsOverviewPage() {
  const ctx = useTabContext();
  const { setLabel, openTab } = useTabActions();
  const { params, setParams } = useTabParams();
  const stream = ctx.routeInstanceId;
  const mode: Mode = params.mode === "subject" ? "subject" : "sequence";
  const sequences = sequencesOfParam(params.sequence);
  const subjects = (params.subject as string[] | undefined) ?? [];
  const selectedTabs = (params.selectedTabs as PanelTab[] | undefined) ?? [];
  const direction = params.direction === "vertical" ? "vertical" : "horizontal";
  const streamInfo = useStream(ctx.connectionID, stream);
  const keys = mode === "sequence" ? requestedSequences(sequences) : subjects;
  const results = useMessageResults(ctx.connectionID, stream, mode, keys);

  const listText = (m: Mode) => (m === "sequence" ? sequences.join(" ") : subjects.join(" "));
  const [text, setText] = useState(() => listText(mode));
  const input = useRef<HTMLInputElement>(null);

  const label = messageTabLabel(stream, mode, sequences, subjects);
  useEffect(() => {
    setLabel(label);
  }, [setLabel, label]);
  useFocusOnOpen(input);
  // The mode of the moment of typing decides how the text is read.
  const showTyped = useDebouncedCallback((value: string, typedIn: Mode) => {
    setParams((p) => (typedIn === "sequence" ? { ...p, sequence: parseSequences(value).sequences } : { ...p, subject: parseSubjects(value) }));
  }, 200);

  const type = (value: string) => {
    setText(value);
    showTyped(value, mode);
  };
  const switchMode = () => {
    const next: Mode = mode === "sequence" ? "subject" : "sequence";
    setText(listText(next));
    setParams((p) => ({ ...p, mode: next }));
  };
  const step = (by: number) => {
    if (mode !== "sequence" || sequences.length === 0) return;
    const next = stepSequences(sequences, by);
    setText(next.join(" "));
    setParams((p) => ({ ...p, sequence: next }));
  };
  const list = Array.isArray(results.data) ? results.data : undefined;
  const refused = mode === "sequence" ? parseSequences(text).refused : [];
  const streamSubjects = streamInfo.data?.config.subjects ?? [];
  const placeholder =
    mode === "sequence"
      ? "Enter sequence(s) separated by spaces"
      : `Enter subject(s) separated by spaces. ${streamSubjects.length ? `Subjects: ${streamSubjects.join(", ")}` : ""}`;

  return (
    <div className="flex h-full flex-col gap-2 p-3">
      <HotkeyBinding hotkey="Meta+Shift+M" description="Change mode" enabledInInputs onPress={switchMode} />
      <HotkeyBinding hotkey="Alt+Shift+ArrowDown" description="Previous message" enabledInInputs onPress={() => step(-1)} />
      <HotkeyBinding hotkey="Alt+Shift+ArrowUp" description="Next message" enabledInInputs onPress={() => step(1)} />
      <HotkeyBinding hotkey="Meta+r" description="Refresh" enabledInInputs onPress={() => void results.refetch()} />
      <div className="flex items-center gap-2">
        <Tooltip content={`Change mode to '${mode === "sequence" ? "Last by Subject" : "Sequence"}'`}>
          <Button size="sm" onClick={switchMode}>
            {mode === "sequence" ? "Sequence" : "Last by Subject"}
          </Button>
        </Tooltip>
        <Input ref={input} className="flex-1" aria-label="Messages to show" placeholder={placeholder} value={text} onChange={(e) => type(e.target.value)} />
        <Button size="sm" variant="ghost" aria-label="Previous message" disabled={mode === "subject"} onClick={() => step(-1)}>
          ↓
        </Button>
        <Button size="sm" variant="ghost" aria-label="Next message" disabled={mode === "subject"} onClick={() => step(1)}>
          ↑
        </Button>
        <Button size="sm" variant="ghost" onClick={() => openTab({ route: "stream", routeInstanceId: stream, label: stream, activeChildRoute: { route: "messages" }, nonTemporaryOpen: true })}>
          Open Stream
        </Button>
        <Button size="sm" variant="ghost" onClick={() => void results.refetch()}>
          Refresh
        </Button>
      </div>
      {mode === "sequence" && text.trim() === "" && <p className="text-xs text-muted">{SEQUENCE_HINT}</p>}
      {refused.length > 0 && (
        <Alert variant="destructive">
          {refused.map((r, i) => (
            <div key={i}>{`${r.text}: ${r.error}`}</div>
          ))}
        </Alert>
      )}
      {keys.length > 0 && results.isLoading && <CenteredSpinner />}
      {results.error && <Alert variant="destructive">{errorMessage(results.error, "Unknown error")}</Alert>}
      {results.data !== undefined && !Array.isArray(results.data) && (
        <Alert variant="destructive">Unexpected data format received from server. Expected an array of messages.</Alert>
      )}
      {keys.length > 0 && list && (
        // Every panel shares the room; panels that cannot shrink further scroll.
        <div className={cn("flex min-h-0 flex-1 gap-2 overflow-auto", direction === "vertical" && "flex-col")} data-testid="message-results">
          {list.map((r, i) => (
            <MessageResult
              key={`${r.seq}-${i}`}
              result={r}
              prefix={list.length > 1 ? `${r.seq}: ` : ""}
              title={mode === "sequence" ? `Message #${r.msg?.sequence ?? r.seq}` : `Last Message for ${r.seq}`}
              tab={selectedTabs[i] ?? "payload"}
              onTab={(t) =>
                setParams((p) => {
                  const tabs = [...((p.selectedTabs as PanelTab[] | undefined) ?? [])];
                  tabs[i] = t;
                  return { ...p, selectedTabs: tabs };
                })
              }
            />
          ))}
        </div>
      )}
    </div>
  );
}
