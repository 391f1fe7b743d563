// Icons of the consumer views, drawn like the shared ones.
import type { SVGProps } from "react";
import { iconBase } from "@/components/icons";

const base = (props: SVGProps<SVGSVGElement>) => iconBase({ width: 14, height: 14, ...props });

export const IconPause = (p: SVGProps<SVGSVGElement>) => (
  <svg {...base(p)}>
    <rect x="6" y="4" width="4" height="16" rx="1" />
    <rect x="14" y="4" width="4" height="16" rx="1" />
  </svg>
);
export const IconPlay = (p: SVGProps<SVGSVGElement>) => (
  <svg {...base(p)}>
    <path d="m6 3 14 9-14 9z" />
  </svg>
);
// Messages come to a push consumer.
export const IconPush = (p: SVGProps<SVGSVGElement>) => (
  <svg {...base(p)}>
    <path d="M12 3v14M6 11l6 6 6-6M5 21h14" />
  </svg>
);
// A pull consumer fetches its messages.
export const IconPull = (p: SVGProps<SVGSVGElement>) => (
  <svg {...base(p)}>
    <path d="M12 21V7M6 13l6-6 6 6M5 3h14" />
  </svg>
);
