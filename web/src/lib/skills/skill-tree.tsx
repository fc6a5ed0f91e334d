// The radial chart of the skill taxonomy: category wedges inside, a ring of
// skill segments around them, a centre that resets the focus and a caption
// for what the pointer rests on.
import { useMemo, useState } from "react";
import { SKILL_CATEGORIES } from "./skill-taxonomy.ts";

export interface SkillTreeProps {
  /** Lower-cased names of the skills the user owns. */
  userSkillNames?: ReadonlySet<string>;
  onSkillClick?: (skill: string, category: string) => void;
  onBackgroundClick?: () => void;
  showLegend?: boolean;
  maxWidth?: string;
  selectedSkill?: string | null;
}

const CX = 200;
const CY = 210;
const GAP = 0.018;
const TURN = Math.PI * 2;
const START = -Math.PI / 2;
const LABEL_FONT = "-apple-system,BlinkMacSystemFont,sans-serif";
const CENTRE_FONT = "-apple-system,sans-serif";
const EMPTY: ReadonlySet<string> = new Set();

const counts = SKILL_CATEGORIES.map((c) => c.children.length);
const FEWEST = Math.min(...counts);
const MOST = Math.max(...counts);

function point(r: number, a: number): string {
  return `${CX + r * Math.cos(a)} ${CY + r * Math.sin(a)}`;
}

/** The ring sector from ri to ro between a1 and a2 (a pie slice when ri is 0). */
export function sectorPath(ri: number, ro: number, a1: number, a2: number): string {
  const large = a2 - a1 > Math.PI ? 1 : 0;
  return [
    `M ${point(ri, a1)}`,
    `A ${ri} ${ri} 0 ${large} 1 ${point(ri, a2)}`,
    `L ${point(ro, a2)}`,
    `A ${ro} ${ro} 0 ${large} 0 ${point(ro, a1)}`,
    "Z",
  ].join(" ");
}

/** How far a category's wedge reaches: 70.55 for the smallest category, 105 for the largest. */
export function wedgeRadius(childCount: number): number {
  const h = MOST === FEWEST ? 0 : (childCount - FEWEST) / (MOST - FEWEST);
  return 52 + 53 * (0.35 + 0.65 * h);
}

function anchorAt(angle: number): "start" | "end" | "middle" {
  const cos = Math.cos(angle);
  return cos > 0.08 ? "start" : cos < -0.08 ? "end" : "middle";
}

export function SkillTree({
  userSkillNames = EMPTY,
  onSkillClick,
  onBackgroundClick,
  showLegend = false,
  maxWidth = "420px",
  selectedSkill = null,
}: SkillTreeProps) {
  const [focused, setFocused] = useState<string | null>(null);
  const [hoveredSkill, setHoveredSkill] = useState<{ name: string; category: string } | null>(null);
  const [hoveredCategory, setHoveredCategory] = useState<string | null>(null);

  const ring = useMemo(
    () =>
      SKILL_CATEGORIES.filter((c) => focused === null || c.name === focused).flatMap((c) =>
        c.children.map((name) => ({ name, category: c.name, color: c.color })),
      ),
    [focused],
  );
  const toggle = (name: string) => setFocused((current) => (current === name ? null : name));
  const step = TURN / ring.length;
  const labelled = ring.length <= 22;
  const wedgeStep = TURN / SKILL_CATEGORIES.length;

  let caption: string | null = null;
  if (hoveredSkill) {
    caption = userSkillNames.has(hoveredSkill.name.toLowerCase())
      ? `${hoveredSkill.name} (in profile)`
      : `Tap to explore: ${hoveredSkill.name}`;
  } else if (hoveredCategory) {
    const category = SKILL_CATEGORIES.find((c) => c.name === hoveredCategory);
    caption = `${hoveredCategory} (${category?.children.length ?? 0} skills)`;
  }

  return (
    <div className="mx-auto w-full" style={{ maxWidth }}>
      <svg
        viewBox="-80 -20 560 470"
        width="100%"
        overflow="visible"
        role="img"
        aria-label="Skills"
        onClick={() => onBackgroundClick?.()}
      >
        <g data-ring="">
          {ring.map((item, i) => {
            const a1 = START + i * step + GAP / 2;
            const a2 = START + (i + 1) * step - GAP / 2;
            const owned = userSkillNames.has(item.name.toLowerCase());
            const selected = selectedSkill === item.name;
            const hovered = hoveredSkill?.name === item.name && hoveredSkill.category === item.category;
            const middle = (a1 + a2) / 2;
            return (
              <g key={`${item.category}/${item.name}`}>
                <path
                  d={owned ? sectorPath(113, 163, a1, a2) : sectorPath(118, 158, a1, a2)}
                  fill={item.color}
                  opacity={owned ? 0.95 : hovered || selected ? 0.75 : 0.28}
                  style={owned || selected ? { filter: `drop-shadow(0 0 6px ${item.color}99)` } : undefined}
                  data-skill={item.name}
                  data-category={item.category}
                  data-owned={owned ? "" : undefined}
                  className="cursor-pointer"
                  onClick={(event) => {
                    event.stopPropagation();
                    onSkillClick?.(item.name, item.category);
                  }}
                  onMouseEnter={() => setHoveredSkill({ name: item.name, category: item.category })}
                  onMouseLeave={() => setHoveredSkill(null)}
                />
                {labelled && (
                  <text
                    x={CX + 172 * Math.cos(middle)}
                    y={CY + 172 * Math.sin(middle)}
                    textAnchor={anchorAt(middle)}
                    dominantBaseline="middle"
                    fill={owned ? "#fff" : "rgba(255,255,255,0.45)"}
                    fontSize={7.5}
                    fontFamily={LABEL_FONT}
                    pointerEvents="none"
                  >
                    {item.name}
                  </text>
                )}
              </g>
            );
          })}
        </g>
        <g data-wedges="">
          {SKILL_CATEGORIES.map((c, i) => (
            <path
              key={c.name}
              d={sectorPath(
                0,
                wedgeRadius(c.children.length),
                START + i * wedgeStep + GAP / 2,
                START + (i + 1) * wedgeStep - GAP / 2,
              )}
              fill={c.color}
              opacity={focused !== null && focused !== c.name ? 0.15 : hoveredCategory === c.name ? 0.85 : 0.6}
              data-wedge={c.name}
              className="cursor-pointer"
              onClick={(event) => {
                event.stopPropagation();
                toggle(c.name);
                onBackgroundClick?.();
              }}
              onMouseEnter={() => setHoveredCategory(c.name)}
              onMouseLeave={() => setHoveredCategory(null)}
            />
          ))}
        </g>
        <circle
          cx={CX}
          cy={CY}
          r={22}
          fill="#000"
          data-centre=""
          className="cursor-pointer"
          onClick={(event) => {
            event.stopPropagation();
            setFocused(null);
            onBackgroundClick?.();
          }}
        />
        {focused !== null ? (
          <>
            <text
              x={CX}
              y={206}
              textAnchor="middle"
              fill="rgba(255,255,255,0.55)"
              fontSize={7.5}
              fontWeight={500}
              fontFamily={CENTRE_FONT}
              pointerEvents="none"
            >
              {focused.split(" ")[0]}
            </text>
            <text
              x={CX}
              y={217}
              textAnchor="middle"
              fill="rgba(255,255,255,0.2)"
              fontSize={6}
              fontFamily={CENTRE_FONT}
              pointerEvents="none"
            >
              tap to reset
            </text>
          </>
        ) : (
          <text
            x={CX}
            y={214}
            textAnchor="middle"
            fill="rgba(255,255,255,0.25)"
            fontSize={8}
            fontFamily={CENTRE_FONT}
            pointerEvents="none"
          >
            Skills
          </text>
        )}
        {caption !== null && (
          <g data-caption="" pointerEvents="none">
            <rect x={90} y={407} width={220} height={26} rx={13} fill="rgba(255,255,255,0.07)" />
            <text x={CX} y={423} textAnchor="middle" fill="rgba(255,255,255,0.7)" fontSize={9} fontFamily={CENTRE_FONT}>
              {caption}
            </text>
          </g>
        )}
      </svg>
      {showLegend && (
        <div className="mt-3 flex flex-wrap justify-center gap-x-3 gap-y-1.5" style={{ maxWidth }}>
          {SKILL_CATEGORIES.map((c) => {
            const other = focused !== null && focused !== c.name;
            return (
              <button
                key={c.name}
                type="button"
                aria-pressed={focused === c.name}
                onClick={() => toggle(c.name)}
                className="flex items-center gap-1.5 rounded"
                style={{
                  fontSize: 10,
                  color: focused === c.name ? c.color : other ? "rgba(255,255,255,0.2)" : "rgba(255,255,255,0.4)",
                }}
              >
                <span
                  className="h-1.5 w-1.5 rounded-full"
                  style={{ background: c.color, opacity: other ? 0.25 : 0.8 }}
                />
                {c.name}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
