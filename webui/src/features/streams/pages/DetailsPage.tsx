import { DetailsOutlet } from "@/components/DetailsOutlet";

export default function DetailsPage() {
  return <DetailsOutlet />;
}
