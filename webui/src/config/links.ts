// Every outside address the UI shows lives here.
export const RESOURCE_LINKS: [string, string][] = [
  ["Documentation", "https://zorv.example/docs"],
  ["Community", "https://zorv.example/community"],
  ["Website", "https://zorv.example"],
  ["Book Onboarding Call", "https://zorv.example/onboarding"],
];
