// A script for the page that records when the answer of the first request
// whose URL matches urlPattern has arrived (window.__bench.arrived) and when
// the rows it brought have been painted (window.__bench.painted: two frames
// after an element matching rowSelector is in the document).
export function paintProbe(urlPattern, rowSelector) {
  return `(() => {
  window.__bench = {};
  const watched = new RegExp(${JSON.stringify(urlPattern)});
  const fetch0 = window.fetch;
  window.fetch = async (...args) => {
    const res = await fetch0(...args);
    const url = String(args[0] instanceof Request ? args[0].url : args[0]);
    if (!watched.test(url)) return res;
    const text0 = res.text.bind(res);
    res.text = async () => {
      const body = await text0();
      window.__bench.arrived ??= performance.now();
      return body;
    };
    return res;
  };
  new MutationObserver((_, obs) => {
    if (window.__bench.arrived === undefined) return;
    if (!document.querySelector(${JSON.stringify(rowSelector)})) return;
    obs.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => (window.__bench.painted = performance.now())));
  }).observe(document, { childList: true, subtree: true });
})();`;
}
