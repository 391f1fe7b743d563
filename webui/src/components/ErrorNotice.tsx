import { Alert } from "./ui";

// Why a page cannot show what it asked for, in place of its content.
export function ErrorNotice({ title, text }: { title?: string; text: string }) {
  return (
    <div className="p-4">
      <Alert variant="destructive" title={title}>
        {text}
      </Alert>
    </div>
  );
}
