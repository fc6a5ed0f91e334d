import { useTranslations } from "../../lib/i18n.tsx";
import { PageHead } from "../../lib/page-head.tsx";
import { CONTACT_EMAIL, PRIVACY_EMAIL } from "../../lib/site-settings.ts";
import { Bullets, isText, LegalLayout, LegalSection, listOf, richTags } from "./legal-layout.tsx";

interface Subprocessor {
  name: string;
  desc: string;
}
const isSubprocessor = (item: unknown): item is Subprocessor =>
  typeof item === "object" &&
  item !== null &&
  typeof (item as Subprocessor).name === "string" &&
  typeof (item as Subprocessor).desc === "string";

export default function Privacy() {
  const t = useTranslations("legal");
  const contact = richTags(CONTACT_EMAIL);
  const privacy = richTags(PRIVACY_EMAIL);
  const p = (key: string) => t(`privacy.${key}`);
  const rich = (key: string, tags = contact) => t.rich(`privacy.${key}`, tags);
  const texts = (key: string) => listOf(t.raw(`privacy.${key}`), isText);
  return (
    <LegalLayout back={t("back")} title={p("title")} subtitle={p("lastUpdated")}>
      <PageHead title={p("metaTitle")} description={p("metaDesc")} path="/legal/privacy" ogTitle={p("ogTitle")} />
      <LegalSection title={p("collect.title")}>
        <p>{p("collect.intro")}</p>
        <Bullets items={texts("collect.bullets")} />
      </LegalSection>
      <LegalSection title={p("use.title")}>
        <p>{p("use.intro")}</p>
        <Bullets items={texts("use.bullets")} />
        <p>{p("use.outro")}</p>
      </LegalSection>
      <LegalSection title={p("storage.title")}>
        <p>{p("storage.p1")}</p>
        <p>{p("storage.p2")}</p>
        <p>{rich("storage.p3")}</p>
      </LegalSection>
      <LegalSection title={p("subprocessors.title")}>
        <p>{p("subprocessors.intro")}</p>
        <Bullets
          items={listOf(t.raw("privacy.subprocessors.items"), isSubprocessor).map((item) => (
            <>
              <span className="text-zinc-200">{item.name}</span> — {item.desc}
            </>
          ))}
        />
      </LegalSection>
      <LegalSection title={p("rights.title")}>
        <p>{p("rights.intro")}</p>
        <Bullets items={["access", "rectification", "erasure", "portability"].map((k) => rich(`rights.${k}`))} />
        <p>{p("rights.outro")}</p>
      </LegalSection>
      <LegalSection title={p("children.title")}>
        <p>{rich("children.body")}</p>
      </LegalSection>
      <LegalSection title={p("retention.title")}>
        <p>{p("retention.body")}</p>
      </LegalSection>
      <LegalSection title={p("california.title")}>
        <p>{p("california.intro")}</p>
        <Bullets
          items={["know", "delete", "correct", "optOut", "nonDiscrimination"].map((k) => rich(`california.${k}`))}
        />
        <p>{rich("california.outro")}</p>
      </LegalSection>
      <LegalSection title={p("contact.title")}>
        <p>{rich("contact.body", privacy)}</p>
      </LegalSection>
    </LegalLayout>
  );
}
