import { DetailsOutlet } from "@/components/DetailsOutlet";

export default function MessageDetailsPage() {
  return <DetailsOutlet />;
}
