// Permit applications with the sister service: the user's applications,
// applying for one of the built-in permit types, and checking a permit number.
import { Suspense, useEffect, useState } from "react";
import { okJson } from "../../lib/api-json.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { localDate } from "../../lib/local-date.ts";
import { getVelmiToken, useHasAuthToken } from "../../lib/token-store.ts";
import { LazyEmptyState } from "../../lib/ui/lazy.ts";
import { SignInLine } from "../../lib/ui/sign-in-line.tsx";
import { ApplyPermitDialog } from "./apply-permit-dialog.tsx";
import { OTHER_STATUS, PERMIT_STATUSES, type PermitApplication } from "./permit-types.ts";
import { VerifyPermitDialog } from "./verify-permit-dialog.tsx";

function listOf(answer: { data?: unknown; applications?: unknown } | null): PermitApplication[] | null {
  if (answer === null) return null;
  for (const list of [answer.data, answer.applications]) if (Array.isArray(list)) return list as PermitApplication[];
  return [];
}

function ApplicationCard({ application }: { application: PermitApplication }) {
  const t = useTranslations("permits");
  const known = Object.hasOwn(PERMIT_STATUSES, application.status);
  const submitted = localDate(application.submitted_at);
  const issued = localDate(application.issued_at);
  return (
    <li data-application={application.id} className="rounded-2xl border border-white/10 bg-white/[0.02] p-4">
      <div className="flex flex-wrap gap-2 text-[11px]">
        <span className={`rounded-full px-2 py-0.5 ${known ? PERMIT_STATUSES[application.status] : OTHER_STATUS}`}>
          {known ? t(`status_${application.status}`) : application.status}
        </span>
        {application.ai_completeness_score !== null && application.ai_completeness_score !== undefined && (
          <span className="rounded-full bg-white/5 px-2 py-0.5 text-zinc-200">
            {t("aiScore", { score: application.ai_completeness_score })}
          </span>
        )}
      </div>
      <h3 className="mt-2 text-sm font-medium text-white">
        {application.permit_number ?? t("applicationNumber", { id: String(application.id).slice(0, 8) })}
      </h3>
      {application.permit_type_name && <p className="text-xs text-zinc-300">{application.permit_type_name}</p>}
      {submitted && (
        <p className="mt-1 text-[11px] text-zinc-400">
          {t("submittedOn", { date: submitted })}
          {issued && ` · ${t("issuedOn", { date: issued })}`}
        </p>
      )}
    </li>
  );
}

export default function Permits() {
  const hasAccess = useHasAuthToken();
  return <PermitList key={String(hasAccess)} hasAccess={hasAccess} />;
}

function PermitList({ hasAccess }: { hasAccess: boolean }) {
  const t = useTranslations("permits");
  const canLoad = hasAccess || getVelmiToken() !== null;
  const [applications, setApplications] = useState<PermitApplication[] | null>(null);
  const [dialog, setDialog] = useState<"apply" | "verify" | null>(null);

  useEffect(() => {
    if (!canLoad) return;
    let live = true;
    void okJson<{ data?: unknown; applications?: unknown }>("/api/permits/applications").then((answer) => {
      // A failed load shows the list as it was: empty on the first load.
      if (live) setApplications((current) => listOf(answer) ?? current ?? []);
    });
    return () => {
      live = false;
    };
  }, [canLoad]);

  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-16 text-zinc-200 sm:px-6">
      <div className="mx-auto max-w-2xl">
        <div className="mb-8 flex flex-wrap items-start justify-between gap-4">
          <div>
            <h1 className="text-2xl font-semibold text-white">{t("heading")}</h1>
            <p className="mt-2 text-sm text-zinc-300">{t("subheading")}</p>
          </div>
          {hasAccess && (
            <div className="flex gap-2">
              <button
                type="button"
                onClick={() => setDialog("verify")}
                className="rounded-full border border-white/20 px-4 py-1.5 text-sm text-zinc-200 hover:text-white"
              >
                {t("verify")}
              </button>
              <button
                type="button"
                onClick={() => setDialog("apply")}
                className="rounded-full bg-white px-4 py-1.5 text-sm font-medium text-black"
              >
                + {t("apply")}
              </button>
            </div>
          )}
        </div>
        {!hasAccess ? (
          <SignInLine link={t("signIn")} rest={t("signInToManage")} />
        ) : applications === null ? (
          <div aria-busy="true" aria-label={t("loading")} className="space-y-3">
            {[0, 1, 2].map((i) => (
              <div key={i} className="h-20 animate-pulse rounded-2xl border border-white/10 bg-white/[0.03]" />
            ))}
          </div>
        ) : applications.length === 0 ? (
          <Suspense fallback={null}>
            <LazyEmptyState
              title={t("emptyTitle")}
              description={t("emptyDesc")}
              action={{ label: t("applyForPermit"), onClick: () => setDialog("apply") }}
            />
          </Suspense>
        ) : (
          <ul className="space-y-3">
            {applications.map((a) => (
              <ApplicationCard key={a.id} application={a} />
            ))}
          </ul>
        )}
      </div>
      {dialog === "apply" && (
        <ApplyPermitDialog
          onClose={() => setDialog(null)}
          onApplied={(application) => {
            setApplications((list) => [application, ...(list ?? [])]);
            setDialog(null);
          }}
        />
      )}
      {dialog === "verify" && <VerifyPermitDialog onClose={() => setDialog(null)} />}
    </main>
  );
}
