import * as Tabs from "@radix-ui/react-tabs";
import { useAtomValue } from "jotai";
import { errorMessage } from "@/api/apiClient";
import { CopyValue } from "@/components/CopyValue";
import { InfoCard, InfoRow } from "@/components/InfoCard";
import { RefreshButton } from "@/components/RefreshButton";
import { Alert, CenteredSpinner, cn } from "@/components/ui";
import { formatDateTime } from "@/lib/notation/dateTime";
import { formatBytes } from "@/lib/notation/byteSize";
import { formatNumber } from "@/lib/locale";
import { jetStreamEnabledAtom } from "@/state/atoms";
import { useTabContext } from "@/workspace/TabContext";
import type { WholeNumber } from "@/lib/wholeNumber";
import { useAccountInfo } from "../api";
import { bytesOrUnlimited, payloadText, permissionRows, tierTabs, usage, type Tier } from "../model";

export default function AccountInfoOverviewPage() {
  const { connectionID } = useTabContext();
  const js = useAtomValue(jetStreamEnabledAtom);
  const q = useAccountInfo(connectionID);
  const data = q.data;
  const user = data?.user_info;
  const account = data?.account_info;
  const permissions = permissionRows(user?.permissions);
  const tiers = tierTabs(account);
  return (
    <div className="flex flex-col gap-5 p-6" data-testid="account-page">
      <div className="flex items-center justify-between">
        <h2 className="text-lg font-semibold">Account</h2>
        <RefreshButton queries={[q]} defaultMode="5" />
      </div>
      {q.isLoading && <CenteredSpinner debounce />}
      {q.isError && (
        <Alert variant="destructive" title="Error">
          {errorMessage(q.error, q.error.message)}
        </Alert>
      )}
      {data && (
        <>
          <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
            <InfoCard title="Account information">
              <InfoRow label="Account">
                <CopyValue value={user?.account}>{user?.account || "---"}</CopyValue>
              </InfoRow>
              <InfoRow label="User">
                <CopyValue value={user?.user_id}>{user?.user_id || "---"}</CopyValue>
              </InfoRow>
              {account?.domain && <InfoRow label="Domain">{account.domain}</InfoRow>}
              <InfoRow label="Expires">{user?.expires ? formatDateTime(user.expires) : "never"}</InfoRow>
              <InfoRow label="Max Message Payload">{payloadText(data.max_message_payload)}</InfoRow>
              <InfoRow label="JetStream Enabled">{String(js === true)}</InfoRow>
              {account && (
                <>
                  <InfoRow label="Total API Calls">{formatNumber(account.api?.total ?? 0)}</InfoRow>
                  <InfoRow label="Error API Calls">{formatNumber(account.api?.errors ?? 0)}</InfoRow>
                </>
              )}
            </InfoCard>
            <InfoCard title="Connection Permissions">
              {permissions.length === 0 ? (
                <p className="text-sm text-muted">No permissions configured (unrestricted access)</p>
              ) : (
                permissions.map((p) => (
                  <InfoRow key={p.label} label={p.label} layout="stacked">
                    <div className="flex flex-col">
                      {p.subjects.map((s) => (
                        <CopyValue key={s} value={s}>
                          {s}
                        </CopyValue>
                      ))}
                    </div>
                  </InfoRow>
                ))
              )}
            </InfoCard>
          </div>
          {js === true && account && tiers.length > 0 && (
            <section className="flex flex-col gap-3" aria-label="JetStream">
              <h3 className="text-base font-semibold">JetStream</h3>
              <Tabs.Root defaultValue={tiers[0].name}>
                <Tabs.List className={cn("mb-3 flex gap-1", tiers.length === 1 && tiers[0].name === "" && "hidden")} aria-label="Tiers">
                  {tiers.map((t) => (
                    <Tabs.Trigger key={t.name} value={t.name} className="rounded-md px-3 py-1 text-sm text-muted data-[state=active]:bg-raised data-[state=active]:text-fg">
                      Tier {t.name}
                    </Tabs.Trigger>
                  ))}
                </Tabs.List>
                {tiers.map((t) => (
                  <Tabs.Content key={t.name} value={t.name}>
                    <TierView tier={t.tier} />
                  </Tabs.Content>
                ))}
              </Tabs.Root>
            </section>
          )}
        </>
      )}
    </div>
  );
}

function UsageRow({ label, used, limit, bytes }: { label: string; used: WholeNumber; limit: WholeNumber; bytes?: boolean }) {
  const u = usage(used, limit, bytes ? (n) => formatBytes(n, 2) : (n) => formatNumber(n));
  return (
    <div className="flex flex-col gap-1" data-testid="usage-row">
      <InfoRow label={label}>{u.text}</InfoRow>
      {u.percent !== undefined && (
        <div className="h-1.5 overflow-hidden rounded bg-raised" role="progressbar" aria-label={label} aria-valuenow={u.percent} aria-valuemin={0} aria-valuemax={100}>
          <div className="h-full bg-accent" style={{ width: `${Math.min(100, u.percent)}%` }} />
        </div>
      )}
    </div>
  );
}

function TierView({ tier }: { tier: Tier }) {
  const l = tier.limits;
  return (
    <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
      <InfoCard title="Resource Usage">
        <UsageRow label="Streams" used={tier.streams} limit={l.max_streams} />
        <UsageRow label="Consumers" used={tier.consumers} limit={l.max_consumers} />
        <UsageRow label="File Storage" used={tier.storage} limit={l.max_storage} bytes />
        <UsageRow label="Memory Storage" used={tier.memory} limit={l.max_memory} bytes />
      </InfoCard>
      <InfoCard title="Configuration Requirements & Limits">
        <InfoRow label="File Storage per Stream">{bytesOrUnlimited(l.storage_max_stream_bytes)}</InfoRow>
        <InfoRow label="Memory Storage per Stream">{bytesOrUnlimited(l.memory_max_stream_bytes)}</InfoRow>
        <InfoRow label="Stream Requires Max Bytes Set">{String(!!l.max_bytes_required)}</InfoRow>
        <InfoRow label="Consumers Maximum Ack Pending">{l.max_ack_pending === -1 ? "unlimited" : formatNumber(l.max_ack_pending)}</InfoRow>
      </InfoCard>
    </div>
  );
}
