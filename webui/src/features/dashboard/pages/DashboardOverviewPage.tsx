import { keepPreviousData } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import type { ReactNode } from "react";
import { IconBox, IconDatabase, IconHardDrive, IconHash, IconLock, IconServer, IconStream, IconUser } from "@/components/icons";
import { JetstreamNotEnabled } from "@/components/JetstreamNotEnabled";
import { RefreshButton } from "@/components/RefreshButton";
import { formatBytes } from "@/lib/notation/byteSize";
import { formatNumber } from "@/lib/locale";
import { jetStreamEnabledAtom, sysConnectionConfiguredAtom } from "@/state/atoms";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import type { WholeNumber } from "@/lib/wholeNumber";
import { useDashboardServers } from "../api";
import { BarChartCard } from "../components/BarChartCard";
import { NumberCard } from "../components/NumberCard";
import { StorageChartCard } from "../components/StorageChartCard";
import { CHART_TARGETS, clusterSummary } from "../model";
import { useKvBucketStats } from "@/features/kv";
import { useObjectStoreStats } from "@/features/objectStore";
import { useStreamStats } from "@/features/streams";

const NO_REFETCH = { refetchOnMount: false, refetchOnWindowFocus: false, placeholderData: keepPreviousData } as const;
const icon = (I: typeof IconBox) => <I width={14} height={14} />;

function Section({ title, action, children }: { title: string; action?: ReactNode; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3" aria-label={title}>
      <div className="flex items-center justify-between">
        <h3 className="text-base font-semibold">{title}</h3>
        {action}
      </div>
      {children}
    </section>
  );
}

const Cards = ({ children }: { children: ReactNode }) => <div className="grid grid-cols-1 gap-3 @md:grid-cols-2 @4xl:grid-cols-4">{children}</div>;
const Charts = ({ children }: { children: ReactNode }) => <div className="grid grid-cols-1 gap-3 @4xl:grid-cols-2">{children}</div>;

export default function DashboardOverviewPage() {
  const { connectionID } = useTabContext();
  const { openTab } = useTabActions();
  const js = useAtomValue(jetStreamEnabledAtom);
  const sys = useAtomValue(sysConnectionConfiguredAtom) === true;
  const servers = useDashboardServers(connectionID);
  const streams = useStreamStats(connectionID);
  const kv = useKvBucketStats(connectionID, NO_REFETCH);
  const objects = useObjectStoreStats(connectionID, NO_REFETCH);
  const queries = [...(sys ? [servers] : []), ...(js ? [streams, kv, objects] : [])];
  const refresh = <RefreshButton queries={queries} defaultMode="10" />;
  const jsUnknown = js === undefined;
  const open = (chart: string) => (name: string) => {
    const t = CHART_TARGETS[chart];
    openTab({ route: t.route, routeInstanceId: name, label: name, activeChildRoute: { route: t.child, route_instance_id: t.instance }, nonTemporaryOpen: true });
  };
  const num = (n: WholeNumber | undefined) => (n === undefined ? "" : formatNumber(n));
  const cluster = clusterSummary(servers.data ?? []);
  const serverCard = (title: string, i: typeof IconBox, value: string) => (
    <NumberCard title={title} icon={icon(i)} value={value} loading={servers.isLoading} error={servers.isError} />
  );
  const card = (q: { isLoading: boolean; isError: boolean }) => ({ loading: q.isLoading || jsUnknown, error: q.isError });

  return (
    <div className="@container flex flex-col gap-8 p-6" data-testid="dashboard">
      {sys && (
        <Section title="Cluster" action={refresh}>
          <Cards>
            {serverCard("NATS Servers", IconServer, num(cluster.servers))}
            {serverCard("Server Connections", IconUser, num(cluster.connections))}
            {serverCard("Clusters", IconHash, num(cluster.clusters))}
            {serverCard("RAM Usage", IconHardDrive, formatBytes(cluster.mem, 2))}
          </Cards>
        </Section>
      )}
      <Section title="Streams" action={sys ? undefined : refresh}>
        {js === false ? (
          <JetstreamNotEnabled />
        ) : (
          <>
            <Cards>
              <NumberCard title="Streams" icon={icon(IconStream)} value={num(streams.data?.count)} {...card(streams)} />
              <NumberCard title="Messages" icon={icon(IconHash)} value={num(streams.data?.messages)} {...card(streams)} />
              <NumberCard title="Total Size" icon={icon(IconHardDrive)} value={formatBytes(streams.data?.bytes ?? 0, 1)} {...card(streams)} />
              <NumberCard title="Consumers" icon={icon(IconUser)} value={num(streams.data?.consumers)} {...card(streams)} />
            </Cards>
            <Charts>
              <BarChartCard
                title="Streams by Message Amount"
                items={streams.data?.biggest_by_msgs?.map((s) => ({ name: s.stream_name, value: s.msgs }))}
                valueHeading="Messages"
                format={formatNumber}
                emptyText="No streams found"
                {...card(streams)}
                onOpen={open("Streams by Message Amount")}
              />
              <BarChartCard
                title="Streams by Message Size"
                items={streams.data?.biggest_by_bytes?.map((s) => ({ name: s.stream_name, value: s.bytes }))}
                valueHeading="Size"
                format={(n) => formatBytes(n, 1)}
                emptyText="No streams found"
                {...card(streams)}
                onOpen={open("Streams by Message Size")}
              />
              <BarChartCard
                title="Streams by Consumers"
                items={streams.data?.biggest_by_consumers?.map((s) => ({ name: s.stream_name, value: s.consumers }))}
                valueHeading="Consumers"
                format={formatNumber}
                emptyText="No streams found"
                {...card(streams)}
                onOpen={open("Streams by Consumers")}
              />
              {streams.isSuccess && (
                <StorageChartCard title="Streams by Storage" memory={streams.data.storage_stats?.memory ?? 0} file={streams.data.storage_stats?.file ?? 0} emptyText="No streams found" />
              )}
            </Charts>
          </>
        )}
      </Section>
      <Section title="KV">
        {js === false ? (
          <JetstreamNotEnabled />
        ) : (
          <>
            <Cards>
              <NumberCard title="KV Buckets" icon={icon(IconDatabase)} value={num(kv.data?.count)} {...card(kv)} />
              <NumberCard title="Size" icon={icon(IconHardDrive)} value={formatBytes(kv.data?.bytes ?? 0, 1)} {...card(kv)} />
              <NumberCard title="Values" icon={icon(IconHash)} value={num(kv.data?.values)} {...card(kv)} />
            </Cards>
            <Charts>
              <BarChartCard
                title="KV Buckets by Size"
                items={kv.data?.biggestByBytes?.map((b) => ({ name: b.bucket_name, value: b.bytes }))}
                valueHeading="Size"
                format={(n) => formatBytes(n, 1)}
                emptyText="No KV buckets found"
                {...card(kv)}
                onOpen={open("KV Buckets by Size")}
              />
              <BarChartCard
                title="KV Buckets by Values"
                items={kv.data?.biggestByValues?.map((b) => ({ name: b.bucket_name, value: b.values }))}
                valueHeading="Values"
                format={formatNumber}
                emptyText="No KV buckets found"
                {...card(kv)}
                onOpen={open("KV Buckets by Values")}
              />
              {kv.isSuccess && (
                <StorageChartCard title="KV Buckets by Storage" memory={kv.data.storageStats?.memory ?? 0} file={kv.data.storageStats?.file ?? 0} emptyText="No KV buckets found" />
              )}
            </Charts>
          </>
        )}
      </Section>
      <Section title="Object Buckets">
        {js === false ? (
          <JetstreamNotEnabled />
        ) : (
          <>
            <Cards>
              <NumberCard title="Object Buckets" icon={icon(IconBox)} value={num(objects.data?.buckets)} {...card(objects)} />
              <NumberCard title="Total Size" icon={icon(IconHardDrive)} value={formatBytes(objects.data?.total_size ?? 0, 1)} {...card(objects)} />
              <NumberCard title="Sealed Object Buckets" icon={icon(IconLock)} value={num(objects.data?.sealed)} {...card(objects)} />
            </Cards>
            <Charts>
              <BarChartCard
                title="Object Buckets by Size"
                items={objects.data?.biggest_by_size?.map((b) => ({ name: b.bucket, value: b.size }))}
                valueHeading="Size"
                format={(n) => formatBytes(n, 1)}
                emptyText="No object buckets found"
                {...card(objects)}
                onOpen={open("Object Buckets by Size")}
              />
              {objects.isSuccess && (
                <StorageChartCard title="Object Buckets by Storage" memory={objects.data.memory_storage ?? 0} file={objects.data.file_storage ?? 0} emptyText="No object buckets found" />
              )}
            </Charts>
          </>
        )}
      </Section>
    </div>
  );
}
