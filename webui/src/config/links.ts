// Every outside address the UI shows lives here.
export const RESOURCE_LINKS: [string, string][] = [
  ["Documentation", "https://zorv.example/docs"],
  ["Community", "https://zorv.example/community"],
  ["Website", "https://zorv.example"],
  ["Book Onboarding Call", "https://zorv.example/onboarding"],
];

// The maker's addresses (reserved domain until the project has its own).
export const MAKER_LINKS = {
  website: "https://zorv.example",
  docs: "https://zorv.example/docs",
  terms: "https://zorv.example/legal/terms",
  privacy: "https://zorv.example/legal/privacy",
  imprint: "https://zorv.example/legal/imprint",
};

// Public NATS documentation the UI points to.
export const NATS_DOCS = {
  jetStreamResources: "https://docs.nats.io/running-a-nats-service/configuration/resource_management",
};
