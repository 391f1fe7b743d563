import { Menu } from "@/components/ActionMenu";
import { streamMenuItems } from "./streamMenu";

// The stream's actions; each either opens a dialog or a tab. Their keys work
// while the stream's tab is in the focused area.
export function ManageStreamMenu(props: Parameters<typeof streamMenuItems>[0]) {
  return <Menu label="Manage Stream" title="Manage Stream" trigger={<span>Manage Stream</span>} triggerVariant="secondary" items={streamMenuItems(props)} />;
}
