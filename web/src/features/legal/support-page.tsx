import { Helmet } from "react-helmet-async";
import { Link } from "react-router";
import { useTranslations } from "../../lib/i18n.tsx";
import { CONTACT_EMAIL } from "../../lib/site-settings.ts";
import { LegalLayout, LegalSection, richTags } from "./legal-layout.tsx";

const QUESTIONS = [2, 3, 4];

export default function Support() {
  const t = useTranslations("support");
  const tags = richTags(CONTACT_EMAIL);
  return (
    <LegalLayout back={t("back")} title={t("heading")}>
      <Helmet>
        <title>Support — Orva</title>
      </Helmet>
      <LegalSection title={t("contactHeading")}>
        <p>{t.rich("contactBody", tags)}</p>
      </LegalSection>
      <LegalSection title={t("faqHeading")}>
        {QUESTIONS.map((n) => (
          <div key={n}>
            <p className="text-zinc-200">{t(`q${n}`)}</p>
            <p className="mt-1">{t.rich(`a${n}`, tags)}</p>
          </div>
        ))}
      </LegalSection>
      <footer className="mt-16 flex gap-6 border-t border-white/10 pt-6 text-sm text-zinc-500">
        <Link to="/legal/privacy" className="hover:text-zinc-300">
          {t("privacyPolicy")}
        </Link>
        <Link to="/legal/terms" className="hover:text-zinc-300">
          {t("termsOfService")}
        </Link>
      </footer>
    </LegalLayout>
  );
}
