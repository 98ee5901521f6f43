// A browser's reading of URLs, the oracle of the browser URL tests: reads a
// JSON array of [input, base or null] pairs on its standard input and
// prints one line per pair, "fail", "other <protocol>" or
// "http<TAB>host<TAB>port<TAB>path<TAB>query<TAB>credentials".
const input = require("fs").readFileSync(0, "utf8");
for (const [text, base] of JSON.parse(input)) {
  let url;
  try {
    url = base === null ? new URL(text) : new URL(text, base);
  } catch (e) {
    console.log("fail");
    continue;
  }
  if (url.protocol !== "http:") {
    console.log("other " + url.protocol);
    continue;
  }
  url.hash = "";
  const href = url.href;
  const at = href.indexOf("?");
  const query = at < 0 ? "" : href.substring(at);
  const credentials = url.username !== "" || url.password !== "" ? "1" : "0";
  console.log(["http", url.hostname, url.port === "" ? "80" : url.port, url.pathname, query, credentials].join("\t"));
}
