// The locale of the page: the browser's date-time settings, else its language.
// It drives date pickers and number and date formatting.
export function pageLocale(): string {
  try {
    const l = Intl.DateTimeFormat().resolvedOptions().locale;
    if (l) return l;
  } catch {
    // fall through
  }
  return typeof navigator === "object" && navigator.language ? navigator.language : "en-US";
}

export const locale = pageLocale();

export const formatNumber = (n: number) => new Intl.NumberFormat(locale).format(n);
