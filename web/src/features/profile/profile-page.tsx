// The user's self-description: identity, education, skills, health goals and
// career, kept in the local store's metadata, with suggestions drawn from what
// the conversations learnt and a share code of the referral address.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { apiFetch } from "../../lib/api-client.ts";
import { useTranslations, type Translator } from "../../lib/i18n.tsx";
import { SkillTree } from "../../lib/skills/skill-tree.tsx";
import { getAccessToken, type MetadataAccess } from "../../lib/token-store.ts";
import {
  buildSuggestions,
  EMPTY_IDENTITY,
  initialsOf,
  loadIdentity,
  loadStoredProfile,
  newEntryId,
  recordCustomSkill,
  saveLists,
  skillContextNotes,
  text,
  type ContextNote,
  type ListName,
  type ProfileFacts,
  type ProfileIdentity,
  type ProfileLists,
  type ProfileSuggestion,
} from "./profile-data.ts";
import {
  CareerDialog,
  EducationDialog,
  EMPTY_CAREER,
  EMPTY_EDUCATION,
  EMPTY_HEALTH,
  healthCategoryKey,
  HealthDialog,
} from "./entry-dialogs.tsx";
import { PRIMARY_BUTTON, QUIET_BUTTON, TextField } from "./form-controls.tsx";
import { ShareDialog } from "./share-dialog.tsx";
import { EMPTY_SKILL, proficiencyKey, SkillCard, SkillDialog, type SkillForm } from "./skill-dialog.tsx";

const SAVED_MS = 2500;
const EMPTY_LISTS: ProfileLists = { education: [], skills: [], healthGoals: [], careerGoals: [] };
const loadStore = (): Promise<MetadataAccess> => import("../../lib/storage/metadata.ts");

type Editor =
  | { kind: "education"; id: string | null; form: typeof EMPTY_EDUCATION }
  | { kind: "health"; id: string | null; form: typeof EMPTY_HEALTH }
  | { kind: "career"; id: string | null; form: typeof EMPTY_CAREER }
  | { kind: "skill"; id: string | null; form: SkillForm; atProficiency: boolean };

function sendJson(path: string, method: string, body: unknown): void {
  apiFetch(path, { method, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }).catch(
    () => {},
  );
}

function noteText(t: Translator, note: ContextNote): string {
  switch (note.kind) {
    case "goal":
      return t("noteGoal", { goal: note.goal });
    case "field":
      return t("noteField", { field: note.field });
    case "others":
      return t("noteOthers", { count: note.count, category: note.category });
    case "mentioned":
      return t("noteMentioned");
  }
}

function ListSection({
  title,
  addLabel,
  onAdd,
  children,
}: {
  title: string;
  addLabel: string;
  onAdd: () => void;
  children: ReactNode;
}) {
  return (
    <section className="border-t border-white/10 pt-6">
      <div className="mb-3 flex items-center justify-between gap-4">
        <h2 className="text-lg font-medium text-white">{title}</h2>
        <button type="button" className={QUIET_BUTTON} onClick={onAdd} aria-label={`${addLabel} ${title}`}>
          {addLabel}
        </button>
      </div>
      {children}
    </section>
  );
}

function Row({
  t,
  children,
  onEdit,
  onRemove,
}: {
  t: Translator;
  children: ReactNode;
  onEdit: () => void;
  onRemove: () => void;
}) {
  return (
    <li className="flex items-start justify-between gap-4 rounded-xl border border-white/10 bg-white/[0.03] px-4 py-3">
      <div className="min-w-0 text-sm">{children}</div>
      <div className="flex shrink-0 gap-3">
        <button type="button" className={QUIET_BUTTON} onClick={onEdit}>
          {t("edit")}
        </button>
        <button type="button" className={QUIET_BUTTON} onClick={onRemove}>
          {t("remove")}
        </button>
      </div>
    </li>
  );
}

export default function Profile() {
  const t = useTranslations("profile");
  const [identity, setIdentity] = useState<ProfileIdentity>(EMPTY_IDENTITY);
  const [draft, setDraft] = useState<ProfileIdentity>(EMPTY_IDENTITY);
  const [identityLoading, setIdentityLoading] = useState(true);
  const [editingIdentity, setEditingIdentity] = useState(false);
  const [identityError, setIdentityError] = useState("");
  const [lists, setLists] = useState<ProfileLists>(EMPTY_LISTS);
  const unloaded = useRef<ReadonlySet<ListName>>(new Set());
  const [facts, setFacts] = useState<ProfileFacts>({});
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(new Set());
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [saveError, setSaveError] = useState("");
  const [shareUrl, setShareUrl] = useState("");
  const [sharing, setSharing] = useState(false);
  const [editor, setEditor] = useState<Editor | null>(null);
  const [card, setCard] = useState<{ skill: string; category: string } | null>(null);
  const nameField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    void loadStore().then(async (store) => {
      try {
        const stored = await loadIdentity(store);
        if (live) {
          setIdentity(stored);
          setDraft(stored);
        }
      } catch {
        // an unreadable identity shows as empty
      } finally {
        if (live) setIdentityLoading(false);
      }
    });
    void loadStore()
      .then(loadStoredProfile)
      .then(
        (stored) => {
          if (!live) return;
          unloaded.current = stored.unloaded;
          setLists(stored.lists);
          setFacts(stored.facts);
          setDismissed(new Set(stored.dismissed));
        },
        () => {
          if (live) unloaded.current = new Set(["education", "skills", "healthGoals", "careerGoals"]);
        },
      );
    if (getAccessToken()) {
      apiFetch("/api/referral")
        .then((r) => (r.ok ? (r.json() as Promise<{ url?: unknown }>) : null))
        .then((body) => {
          if (live && typeof body?.url === "string") setShareUrl(body.url);
        })
        .catch(() => {});
    }
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), SAVED_MS);
    return () => clearTimeout(timer);
  }, [saved]);

  useEffect(() => {
    if (!editingIdentity) return;
    const timer = setTimeout(() => nameField.current?.focus(), 50);
    return () => clearTimeout(timer);
  }, [editingIdentity]);

  const suggestions = useMemo(
    () => buildSuggestions(facts, identity, lists, dismissed),
    [facts, identity, lists, dismissed],
  );
  const ownedNames = useMemo(() => new Set(lists.skills.map((s) => text(s.name).toLowerCase())), [lists.skills]);

  const finishSave = (failed: unknown) => {
    setSaving(false);
    if (failed === null) {
      setSaveError("");
      setSaved(true);
    } else {
      setSaved(false);
      setSaveError(t("saveFailed"));
    }
  };

  const commitLists = (next: ProfileLists) => {
    setLists(next);
    setSaving(true);
    void loadStore()
      .then((store) => saveLists(store, next, unloaded.current))
      .then(
        () => finishSave(null),
        (error: unknown) => finishSave(error ?? "failed"),
      );
  };

  const upsert = <K extends ListName>(list: K, id: string | null, form: Omit<ProfileLists[K][number], "id">) => {
    const entries = lists[list] as ProfileLists[K][number][];
    const next =
      id === null
        ? [...entries, { ...form, id: newEntryId() }]
        : entries.map((entry) => (entry.id === id ? { ...entry, ...form, id } : entry));
    commitLists({ ...lists, [list]: next });
    setEditor(null);
  };
  const remove = (list: ListName, id: string) =>
    commitLists({ ...lists, [list]: (lists[list] as { id: string }[]).filter((e) => e.id !== id) });

  const saveIdentity = async () => {
    setSaving(true);
    const next = { name: draft.name.trim(), bio: draft.bio.trim(), location: draft.location.trim() };
    try {
      const store = await loadStore();
      await store.setMetadata("profile_identity", JSON.stringify(next));
      if (next.name) sendJson("/api/auth/name", "PATCH", { name: next.name });
      setIdentity(next);
      setDraft(next);
      setEditingIdentity(false);
      setIdentityError("");
      setSaveError("");
      setSaved(true);
    } catch (error) {
      setIdentityError(error instanceof Error && error.message ? error.message : t("somethingWrong"));
    } finally {
      setSaving(false);
    }
  };

  const dismiss = (id: string) => {
    const next = new Set(dismissed).add(id);
    setDismissed(next);
    void loadStore()
      .then((store) => store.setMetadata("profile_dismissed_suggestions", JSON.stringify([...next])))
      .catch(() => {});
  };

  const addSuggestion = (s: ProfileSuggestion) => {
    dismiss(s.id);
    if (s.section === "identity") {
      const field = s.id.slice("identity:".length) as keyof ProfileIdentity;
      setDraft({ ...identity, [field]: s.value });
      setIdentityError("");
      setEditingIdentity(true);
    } else if (s.section === "skill") {
      setEditor({ kind: "skill", id: null, form: { ...EMPTY_SKILL, name: s.value }, atProficiency: false });
    } else if (s.section === "career") {
      setEditor({ kind: "career", id: null, form: { ...EMPTY_CAREER, title: s.value, targetRole: s.value } });
    } else {
      setEditor({ kind: "health", id: null, form: { ...EMPTY_HEALTH, description: s.value } });
    }
  };

  const openCardSkill = (skill: string, category: string) => {
    const entry = lists.skills.find((e) => text(e.name).toLowerCase() === skill.toLowerCase());
    setCard(null);
    if (entry) {
      const { id, ...form } = entry;
      setEditor({ kind: "skill", id, form, atProficiency: true });
    } else {
      setEditor({ kind: "skill", id: null, form: { ...EMPTY_SKILL, name: skill, category }, atProficiency: true });
    }
  };

  const cardEntry = card
    ? lists.skills.find((e) => text(e.name).toLowerCase() === card.skill.toLowerCase())
    : undefined;

  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-40 text-zinc-200 sm:px-6">
      <div className="mx-auto max-w-2xl space-y-6">
        <div className="flex items-center justify-between gap-4">
          <h1 className="text-2xl font-semibold text-white">{t("heading")}</h1>
          <div className="flex items-center gap-3">
            <span role="status" className="text-xs text-zinc-300">
              {saving ? t("saving") : saved ? t("saved") : ""}
            </span>
            <button
              type="button"
              aria-label={t("shareLabel")}
              onClick={() => {
                if (shareUrl) setSharing(true);
              }}
              className="rounded-lg border border-white/20 px-3 py-1.5 text-sm text-zinc-200 hover:text-white"
            >
              {t("share")}
            </button>
          </div>
        </div>
        {saveError && (
          <p role="alert" className="text-sm text-red-300">
            {saveError}
          </p>
        )}

        {suggestions.length > 0 && (
          <section className="rounded-2xl border border-white/10 bg-white/[0.03] p-4">
            <h2 className="mb-2 text-sm font-medium text-white">{t("fromConversations")}</h2>
            <ul className="space-y-2">
              {suggestions.map((s) => (
                <li key={s.id} data-suggestion={s.id} className="flex items-center justify-between gap-3 text-sm">
                  <span className="min-w-0 truncate">{t("suggestion", { label: t(s.label), value: s.value })}</span>
                  <span className="flex shrink-0 gap-3">
                    <button type="button" className={QUIET_BUTTON} onClick={() => addSuggestion(s)}>
                      {t("add")}
                    </button>
                    <button type="button" className={QUIET_BUTTON} onClick={() => dismiss(s.id)}>
                      {t("dismiss")}
                    </button>
                  </span>
                </li>
              ))}
            </ul>
          </section>
        )}

        <section className="flex items-start gap-4">
          <div
            role="img"
            aria-label={t("avatarFor", { name: identity.name || t("avatarUser") })}
            className="flex h-16 w-16 shrink-0 items-center justify-center rounded-full bg-white/10 text-lg font-medium text-white"
          >
            {identityLoading ? (
              <span className="h-5 w-5 animate-spin rounded-full border-2 border-white/20 border-t-white/70" />
            ) : (
              initialsOf(identity.name)
            )}
          </div>
          {identityLoading ? (
            <div className="flex-1 space-y-2 pt-2" aria-label={t("loading")}>
              <div className="h-4 w-40 animate-pulse rounded bg-white/10" />
              <div className="h-3 w-64 animate-pulse rounded bg-white/10" />
            </div>
          ) : editingIdentity ? (
            <div className="flex-1 space-y-3">
              <TextField
                label={t("name")}
                placeholder={t("namePlaceholder")}
                value={draft.name}
                inputRef={nameField}
                onChange={(name) => setDraft((d) => ({ ...d, name }))}
              />
              <TextField
                label={t("bio")}
                placeholder={t("bioPlaceholder")}
                value={draft.bio}
                multiline
                onChange={(bio) => setDraft((d) => ({ ...d, bio }))}
              />
              <TextField
                label={t("location")}
                placeholder={t("locationPlaceholder")}
                value={draft.location}
                onChange={(location) => setDraft((d) => ({ ...d, location }))}
              />
              {identityError && (
                <p role="alert" className="text-sm text-red-300">
                  {identityError}
                </p>
              )}
              <div className="flex gap-3">
                <button type="button" className={PRIMARY_BUTTON} disabled={saving} onClick={() => void saveIdentity()}>
                  {saving ? t("saving") : t("save")}
                </button>
                <button
                  type="button"
                  className={QUIET_BUTTON}
                  onClick={() => {
                    setDraft(identity);
                    setIdentityError("");
                    setEditingIdentity(false);
                  }}
                >
                  {t("cancel")}
                </button>
              </div>
            </div>
          ) : (
            <div className="min-w-0 flex-1">
              <p className="text-lg font-medium text-white">{identity.name || t("noName")}</p>
              {identity.bio && <p className="mt-1 text-sm text-zinc-300">{identity.bio}</p>}
              {identity.location && <p className="mt-1 text-xs text-zinc-400">{identity.location}</p>}
              <button
                type="button"
                className={`mt-2 ${QUIET_BUTTON}`}
                onClick={() => {
                  setDraft(identity);
                  setIdentityError("");
                  setEditingIdentity(true);
                }}
              >
                {t("edit")}
              </button>
            </div>
          )}
        </section>

        <ListSection
          title={t("education")}
          addLabel={t("addEntry")}
          onAdd={() => setEditor({ kind: "education", id: null, form: EMPTY_EDUCATION })}
        >
          {lists.education.length === 0 ? (
            <p className="text-sm text-zinc-400">{t("noEducation")}</p>
          ) : (
            <ul className="space-y-2">
              {lists.education.map((e) => {
                const { id, ...form } = e;
                const line = [text(e.degree), text(e.field)].filter(Boolean).join(", ");
                return (
                  <Row
                    key={id}
                    t={t}
                    onEdit={() => setEditor({ kind: "education", id, form })}
                    onRemove={() => remove("education", id)}
                  >
                    <p className="font-medium text-white">{text(e.institution)}</p>
                    <p className="text-xs text-zinc-400">
                      {line}
                      {text(e.graduationYear) && ` · ${text(e.graduationYear)}`}
                      {text(e.gpa) && ` · ${t("gpaShort", { gpa: text(e.gpa) })}`}
                    </p>
                  </Row>
                );
              })}
            </ul>
          )}
        </ListSection>

        <ListSection
          title={t("skills")}
          addLabel={t("addEntry")}
          onAdd={() => setEditor({ kind: "skill", id: null, form: EMPTY_SKILL, atProficiency: false })}
        >
          <SkillTree
            userSkillNames={ownedNames}
            maxWidth="100%"
            selectedSkill={card?.skill ?? null}
            onSkillClick={(skill, category) => setCard({ skill, category })}
          />
          {lists.skills.length > 0 && (
            <ul className="mt-3 space-y-2">
              {lists.skills.map((s) => {
                const { id, ...form } = s;
                const label = proficiencyKey(text(s.proficiency));
                const years = text(s.years);
                return (
                  <Row
                    key={id}
                    t={t}
                    onEdit={() => setEditor({ kind: "skill", id, form, atProficiency: true })}
                    onRemove={() => remove("skills", id)}
                  >
                    <p className="font-medium text-white">{text(s.name)}</p>
                    <p className="text-xs text-zinc-400">
                      {[
                        text(s.category),
                        label ? t(label) : "",
                        years ? t(years === "1" ? "yearOne" : "yearsMany", { years }) : "",
                      ]
                        .filter(Boolean)
                        .join(" · ")}
                    </p>
                  </Row>
                );
              })}
            </ul>
          )}
        </ListSection>

        <ListSection
          title={t("healthGoals")}
          addLabel={t("addEntry")}
          onAdd={() => setEditor({ kind: "health", id: null, form: EMPTY_HEALTH })}
        >
          {lists.healthGoals.length === 0 ? (
            <p className="text-sm text-zinc-400">{t("noHealthGoals")}</p>
          ) : (
            <ul className="space-y-2">
              {lists.healthGoals.map((g) => {
                const { id, ...form } = g;
                const category = text(g.category);
                const known = ["fitness", "mental", "nutrition", "sleep", "other"].includes(category);
                return (
                  <Row
                    key={id}
                    t={t}
                    onEdit={() => setEditor({ kind: "health", id, form })}
                    onRemove={() => remove("healthGoals", id)}
                  >
                    {category && (
                      <span className="mb-1 inline-block rounded-full bg-white/10 px-2 py-0.5 text-[11px] capitalize text-zinc-200">
                        {known ? t(healthCategoryKey(category)) : category}
                      </span>
                    )}
                    <p className="text-white">{text(g.description)}</p>
                    <p className="text-xs text-zinc-400">
                      {[
                        text(g.target) ? t("target", { target: text(g.target) }) : "",
                        text(g.timeline) ? t("by", { timeline: text(g.timeline) }) : "",
                      ]
                        .filter(Boolean)
                        .join(" · ")}
                    </p>
                  </Row>
                );
              })}
            </ul>
          )}
        </ListSection>

        <ListSection
          title={t("career")}
          addLabel={t("addEntry")}
          onAdd={() => setEditor({ kind: "career", id: null, form: EMPTY_CAREER })}
        >
          {lists.careerGoals.length === 0 ? (
            <p className="text-sm text-zinc-400">{t("noCareer")}</p>
          ) : (
            <ul className="space-y-2">
              {lists.careerGoals.map((c) => {
                const { id, ...form } = c;
                const role = text(c.targetRole);
                const company = text(c.company);
                const timeline = text(c.timeline);
                return (
                  <Row
                    key={id}
                    t={t}
                    onEdit={() => setEditor({ kind: "career", id, form })}
                    onRemove={() => remove("careerGoals", id)}
                  >
                    <p className="font-medium text-white">{text(c.title)}</p>
                    {(role || company) && (
                      <p className="text-xs text-zinc-300">
                        {role && company ? t("roleAtCompany", { role, company }) : role || company}
                      </p>
                    )}
                    {text(c.description) && <p className="mt-1 text-xs text-zinc-400">{text(c.description)}</p>}
                    {timeline && (
                      <p className="text-xs text-zinc-400">
                        {c.isCurrent === true ? t("since", { timeline }) : timeline}
                      </p>
                    )}
                  </Row>
                );
              })}
            </ul>
          )}
        </ListSection>
      </div>

      {editor?.kind === "education" && (
        <EducationDialog
          t={t}
          initial={editor.form}
          editing={editor.id !== null}
          onSave={(form) => upsert("education", editor.id, form)}
          onClose={() => setEditor(null)}
        />
      )}
      {editor?.kind === "health" && (
        <HealthDialog
          t={t}
          initial={editor.form}
          editing={editor.id !== null}
          onSave={(form) => upsert("healthGoals", editor.id, form)}
          onClose={() => setEditor(null)}
        />
      )}
      {editor?.kind === "career" && (
        <CareerDialog
          t={t}
          initial={editor.form}
          editing={editor.id !== null}
          onSave={(form) => upsert("careerGoals", editor.id, form)}
          onClose={() => setEditor(null)}
        />
      )}
      {editor?.kind === "skill" && (
        <SkillDialog
          t={t}
          initial={editor.form}
          editing={editor.id !== null}
          startAtProficiency={editor.atProficiency}
          onCustomSkill={(name) =>
            void loadStore()
              .then((store) =>
                recordCustomSkill(store, name, (n) => sendJson("/api/skills/suggest", "POST", { name: n })),
              )
              .catch(() => {})
          }
          onSave={(form) => upsert("skills", editor.id, form)}
          onClose={() => setEditor(null)}
        />
      )}
      {card && (
        <SkillCard
          t={t}
          skill={card.skill}
          category={card.category}
          notes={skillContextNotes(card.skill, card.category, lists, facts).map((note) => noteText(t, note))}
          owned={cardEntry !== undefined}
          onAdd={() => openCardSkill(card.skill, card.category)}
          onEdit={() => openCardSkill(card.skill, card.category)}
          onRemove={() => {
            if (cardEntry) remove("skills", cardEntry.id);
            setCard(null);
          }}
          onClose={() => setCard(null)}
        />
      )}
      {sharing && shareUrl && <ShareDialog url={shareUrl} onClose={() => setSharing(false)} />}
    </main>
  );
}
