import { useAtom, useSetAtom } from "jotai";
import { Dialog } from "@/components/Dialog";
import { Button } from "@/components/ui";
import { useConnections } from "./api";
import { invalidDialogAtom, manageDialogAtom, openInDialogAtom } from "./state";
import { useConnectionActions } from "./useConnectionActions";

export function OpenInDialog() {
  const [target, setTarget] = useAtom(openInDialogAtom);
  const connections = useConnections();
  const { connectHere, openInNewWindow } = useConnectionActions();
  const c = connections.data?.find((x) => x.id === target?.id);
  const close = () => setTarget(undefined);
  return (
    <Dialog
      open={!!target}
      onOpenChange={() => undefined}
      title="Open Connection"
      modalOnly
      noEscape
      closeButton={false}
      description="In which window do you want to open the following connection?"
      footer={
        <>
          <Button onClick={close}>Cancel</Button>
          <Button
            onClick={() => {
              close();
              if (c) void connectHere(c);
            }}
          >
            Current window
          </Button>
          <Button
            variant="primary"
            autoFocus
            onClick={() => {
              close();
              if (c) void openInNewWindow(c);
            }}
          >
            New window
          </Button>
        </>
      }
    >
      <p className="font-semibold">{target?.name}</p>
    </Dialog>
  );
}

export function InvalidConnectionDialog() {
  const [id, setId] = useAtom(invalidDialogAtom);
  const setManage = useSetAtom(manageDialogAtom);
  const connections = useConnections();
  const c = connections.data?.find((x) => x.id === id);
  const sys = c?.sys_connection;
  return (
    <Dialog
      open={!!id}
      onOpenChange={(o) => !o && setId(undefined)}
      title="Invalid Connection"
      modalOnly
      footer={
        <>
          <Button onClick={() => setId(undefined)}>Close</Button>
          <Button
            variant="primary"
            onClick={() => {
              setId(undefined);
              if (c) setManage({ open: true, selection: { kind: "connection", id: c.id } });
            }}
          >
            Edit Connection
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3 text-sm">
        <p>
          <strong>{c?.name}</strong> has an invalid connection configuration.
          <br />
          You have to fix the connection before you can use it.
        </p>
        <p>
          <span className="font-medium">Work Connection Settings:</span>{" "}
          {c?.work_connection.valid !== false ? "Valid" : <span className="text-danger"> Invalid: {c?.work_connection.non_valid_reason || "Unknown"}</span>}
        </p>
        <p>
          <span className="font-medium">System Account Connection Settings:</span>{" "}
          {!sys ? "Not configured" : sys.valid !== false ? "Valid" : <span className="text-danger">{sys.non_valid_reason || "Unknown"}</span>}
        </p>
      </div>
    </Dialog>
  );
}
