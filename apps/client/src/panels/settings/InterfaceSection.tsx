import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import type { ExternalImagesMode, ReservedTagKind } from "@mivo/core";
import { LANGUAGE_LABELS, LANGUAGES, tr, useLanguage } from "../../i18n";
import {
  readEditorMode,
  subscribeEditorMode,
  writeEditorMode,
  type EditorMode,
} from "../../editor/editorMode";
import {
  readExternalImagesMode,
  subscribeExternalImagesMode,
  writeExternalImagesMode,
} from "../../hooks/externalImagesMode";
import {
  CALENDAR_VIEW_LABELS,
  CALENDAR_VIEWS,
  OPTIONAL_VIEWS,
  useCalendarSystem,
  useCalendarViews,
  useHiddenViews,
  useWeekStart,
  VIEW_LABELS,
} from "../../hooks/deviceSettings";
import { chooseLanguage } from "../../hooks/durableSettings";
import { pageSpace } from "../../hooks/pageSpace";
import { useQuery } from "../../hooks/useQuery";
import { useDialogLayer } from "../../ui/dialogStack";
import { ChevronIcon } from "../../ui/icons";
import { readTheme, writeTheme, type Theme } from "../../ui/theme";
import { ChoiceGroup, SettingsBlock, ToggleRow } from "./settingsParts";
import { composing } from "../../ui/ModalActions";

/** The blocks of the Interface section, in their order. */
export const INTERFACE_BLOCKS = [
  "views",
  "appearance",
  "editor",
  "language",
  "calendar",
  "serviceTags",
] as const;

export type InterfaceBlock = (typeof INTERFACE_BLOCKS)[number];

const SERVICE_TAG_MAX = 40;

function ViewsBlock() {
  const { hidden, toggle } = useHiddenViews();
  return (
    <SettingsBlock title={tr("views")}>
      <ToggleRow
        items={OPTIONAL_VIEWS.map((view) => ({
          value: view,
          label: tr(VIEW_LABELS[view]),
          on: !hidden.includes(view),
        }))}
        onToggle={toggle}
      />
    </SettingsBlock>
  );
}

function AppearanceBlock() {
  const [theme, setTheme] = useState<Theme>(readTheme);
  return (
    <SettingsBlock title={tr("appearance")}>
      <ChoiceGroup<Theme>
        label={tr("theme")}
        value={theme}
        choices={[
          { value: "system", label: tr("system") },
          { value: "light", label: tr("light") },
          { value: "dark", label: tr("dark") },
        ]}
        onChange={(next) => {
          writeTheme(next);
          setTheme(next);
        }}
      />
    </SettingsBlock>
  );
}

function EditorBlock() {
  const mode = useSyncExternalStore(subscribeEditorMode, readEditorMode, readEditorMode);
  const images = useSyncExternalStore(
    subscribeExternalImagesMode,
    readExternalImagesMode,
    readExternalImagesMode,
  );
  return (
    <SettingsBlock title={tr("editor")}>
      <ChoiceGroup<EditorMode>
        label={tr("formatting")}
        groupLabel={tr("markdown-display-in-editor")}
        value={mode}
        choices={[
          { value: "source", label: tr("plain-markdown") },
          { value: "live", label: tr("live-preview") },
        ]}
        onChange={writeEditorMode}
      />
      <ChoiceGroup<ExternalImagesMode>
        label={tr("external-images")}
        value={images}
        choices={[
          { value: "ask", label: tr("on-click") },
          { value: "load", label: tr("always") },
        ]}
        onChange={writeExternalImagesMode}
      />
      <p className="settings-hint">
        {tr(
          "an-image-from-another-site-is-fetched-from-that-site-and-it-learns-your-address-and-when-you-opened-the-note",
        )}
      </p>
    </SettingsBlock>
  );
}

function LanguageBlock() {
  const [language] = useLanguage();
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  useDialogLayer(() => setOpen(false), open);
  // The section scrolls on its own and clips what leaves it: the longer Russian and Kazakh texts
  // put the button near its bottom edge, where the menu was cut off, and on a phone the button
  // sits so far right that the menu was cut at the side.
  useLayoutEffect(() => {
    const list = menu.current;
    const section = list?.closest(".settings-content");
    const button = root.current?.getBoundingClientRect();
    if (!list || !section || !button) return;
    const frame = section.getBoundingClientRect();
    const box = list.getBoundingClientRect();
    const gap = box.top - button.bottom;
    const below = box.bottom <= frame.bottom;
    const above = !below && button.top - gap - box.height >= frame.top;
    const end = box.right > frame.right && button.right - box.width >= frame.left;
    setPlace(`${above ? " above" : ""}${end ? " end" : ""}`);
    if (!below && !above) list.scrollIntoView({ block: "nearest" });
  }, [open]);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPress, true);
    return () => document.removeEventListener("pointerdown", onPress, true);
  }, [open]);
  return (
    <SettingsBlock title={tr("language")}>
      <div className="settings-row">
        <span className="settings-row-label">{tr("interface-language")}</span>
        <div className="settings-dropdown" ref={root}>
          <button
            type="button"
            className="settings-dropdown-button"
            aria-haspopup="listbox"
            aria-expanded={open}
            onClick={() => {
              setPlace("");
              setOpen(!open);
            }}
          >
            {LANGUAGE_LABELS[language]}
            <ChevronIcon direction="down" size={14} />
          </button>
          {open && (
            <div ref={menu} className={`settings-dropdown-menu${place}`} role="listbox">
              {LANGUAGES.map((option) => (
                <button
                  key={option}
                  type="button"
                  role="option"
                  aria-selected={option === language}
                  className={option === language ? "active" : undefined}
                  onClick={() => {
                    chooseLanguage(option);
                    setOpen(false);
                  }}
                >
                  {LANGUAGE_LABELS[option]}
                </button>
              ))}
            </div>
          )}
        </div>
      </div>
    </SettingsBlock>
  );
}

function CalendarBlock() {
  const [system, setSystem] = useCalendarSystem();
  const [weekStart, setWeekStart] = useWeekStart();
  const { enabled, toggle } = useCalendarViews();
  return (
    <SettingsBlock title={tr("calendar")}>
      <ChoiceGroup
        label={tr("system-2")}
        groupLabel={tr("calendar-system")}
        value={system}
        choices={[
          { value: "gregorian", label: tr("gregorian") },
          { value: "hijri", label: tr("hijri") },
        ]}
        onChange={setSystem}
      />
      <ChoiceGroup
        label={tr("start-of-week")}
        value={weekStart}
        choices={[
          { value: "monday", label: tr("monday") },
          { value: "sunday", label: tr("sunday") },
        ]}
        onChange={setWeekStart}
      />
      <ToggleRow
        label={tr("available-views")}
        items={CALENDAR_VIEWS.map((view) => ({
          value: view,
          label: tr(CALENDAR_VIEW_LABELS[view]),
          on: enabled.includes(view),
          disabled: enabled.length === 1 && enabled[0] === view,
        }))}
        onToggle={toggle}
      />
    </SettingsBlock>
  );
}

function ServiceTagField({ kind, label }: { kind: ReservedTagKind; label: string }) {
  const { workspace } = pageSpace();
  const stored = useQuery(() => workspace.reservedTag(kind), [kind]);
  const [value, setValue] = useState(stored);
  // Text typed since the field was last committed or put back: a section closed by the phone's
  // Back takes the field away without the blur that would commit it.
  const pending = useRef<string | null>(null);
  useEffect(() => {
    pending.current = null;
    setValue(stored);
  }, [stored]);
  useEffect(
    () => () => {
      const text = pending.current;
      if (text !== null && text.trim() !== workspace.reservedTag(kind))
        workspace.renameReservedTag(kind, text);
    },
    [workspace, kind],
  );
  const commit = () => {
    pending.current = null;
    const current = workspace.reservedTag(kind);
    if (value.trim() === current) {
      setValue(current);
      return;
    }
    if (!workspace.renameReservedTag(kind, value)) setValue(current);
  };
  return (
    <label className="settings-field">
      <span className="settings-row-label">{label}</span>
      <input
        type="text"
        value={value}
        maxLength={SERVICE_TAG_MAX}
        autoComplete="off"
        spellCheck={false}
        onChange={(event) => {
          pending.current = event.target.value;
          setValue(event.target.value);
        }}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !composing(event)) {
            event.preventDefault();
            event.currentTarget.blur();
          } else if (event.key === "Escape") {
            // The field's own undo: the settings stay open.
            event.preventDefault();
            event.stopPropagation();
            pending.current = null;
            setValue(workspace.reservedTag(kind));
          }
        }}
      />
    </label>
  );
}

function ServiceTagsBlock() {
  return (
    <SettingsBlock
      title={tr("service-tags")}
      hint={tr("these-tags-mark-decks-and-templates-rename-them-here-and-every-note-follows")}
    >
      <ServiceTagField kind="cards" label={tr("cards")} />
      <ServiceTagField kind="templates" label={tr("templates")} />
    </SettingsBlock>
  );
}

// Every block must be listed: a record keyed by the block ids cannot silently lose one.
const BLOCKS: Record<InterfaceBlock, () => ReactNode> = {
  views: () => <ViewsBlock />,
  appearance: () => <AppearanceBlock />,
  editor: () => <EditorBlock />,
  language: () => <LanguageBlock />,
  calendar: () => <CalendarBlock />,
  serviceTags: () => <ServiceTagsBlock />,
};

/** The Interface section: views, appearance, editor, language, calendar and the service tags. */
export function InterfaceSection() {
  useLanguage();
  return (
    <div className="settings-section" data-section="view">
      {INTERFACE_BLOCKS.map((block) => (
        <div key={block} data-block={block}>
          {BLOCKS[block]()}
        </div>
      ))}
    </div>
  );
}
