import { useTranslations } from "../../lib/i18n.tsx";
import { PageHead } from "../../lib/page-head.tsx";
import { CONTACT_EMAIL } from "../../lib/site-settings.ts";
import { LegalLayout, LegalSection, richTags } from "./legal-layout.tsx";

// Five sections of plain text, then the contact section with the mail link.
const SECTIONS = [1, 2, 3, 4, 5, 7];

export default function Terms() {
  const t = useTranslations("legal");
  const tags = richTags(CONTACT_EMAIL);
  return (
    <LegalLayout back={t("back")} title={t("terms.title")} subtitle={t("terms.lastUpdated")}>
      <PageHead
        title={t("terms.metaTitle")}
        description={t("terms.metaDesc")}
        path="/legal/terms"
        ogTitle={t("terms.ogTitle")}
      />
      {SECTIONS.map((n) => (
        <LegalSection key={n} title={t(`terms.s${n}Title`)}>
          <p>{t.rich(`terms.s${n}Body`, tags)}</p>
        </LegalSection>
      ))}
    </LegalLayout>
  );
}
