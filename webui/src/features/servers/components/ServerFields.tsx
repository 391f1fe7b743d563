import { useAtomValue } from "jotai";
import { currentConnectionIDAtom, sysConnectionConfiguredAtom } from "@/state/atoms";
import { ComboboxField, TagField, TextField, type FieldProps } from "@/components/form";
import { clusterNames, serverTags } from "../model";
import { useServerList } from "../api";

// A tag field suggesting the tags of the connection's servers.
export function ServerTagField(props: FieldProps & { noSpaces?: boolean; entryName?: string }) {
  const servers = useServerList(useAtomValue(currentConnectionIDAtom));
  return <TagField {...props} suggestions={serverTags(servers.data ?? [])} />;
}

// A combobox over the connection's cluster names; a plain text field without a
// system-account side or when the server list fails.
export function ClusterField(props: FieldProps) {
  const sys = useAtomValue(sysConnectionConfiguredAtom) === true;
  const servers = useServerList(useAtomValue(currentConnectionIDAtom));
  if (!sys || servers.isError) return <TextField {...props} />;
  return <ComboboxField {...props} options={clusterNames(servers.data ?? []).map((c) => ({ label: c, value: c }))} />;
}
