// The product version of this UI build, fixed when it is built.
export const APP_VERSION: string = import.meta.env.VITE_APP_VERSION ?? "v1.4.2";

// A version with a pre-release part ("v1.5.0-rc.1") is a beta.
export const isBeta = (version: string) => version.includes("-");
