import { createPortal } from "react-dom";

export type JsonLdRecord = Record<string, unknown>;

/** The record as JSON text that no string inside it can close the script element with. */
export function jsonLdText(record: JsonLdRecord): string {
  return JSON.stringify(record).replace(/</g, "\\u003c");
}

/** One "application/ld+json" script per record, in the document head while mounted. */
export function JsonLd({ schema }: { schema: JsonLdRecord | JsonLdRecord[] }) {
  const records = Array.isArray(schema) ? schema : [schema];
  if (typeof document === "undefined") return null;
  return createPortal(
    records.map((record, i) => (
      <script key={i} type="application/ld+json" dangerouslySetInnerHTML={{ __html: jsonLdText(record) }} />
    )),
    document.head,
  );
}
