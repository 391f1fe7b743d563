import { DetailsOutlet } from "@/components/DetailsOutlet";

export default function AccountInfoPage() {
  return <DetailsOutlet />;
}
