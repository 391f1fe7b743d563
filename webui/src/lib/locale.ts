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

let known: string | undefined;

// The page locale, determined on first use: the first look at the date-time
// settings loads the browser's locale data, which takes milliseconds the
// first screen need not wait for (it formats nothing).
export function locale(): string {
  known ??= pageLocale();
  return known;
}

// A number in the page's number format; a bigint with all its digits.
export const formatNumber = (n: number | bigint) => new Intl.NumberFormat(locale()).format(n);
