import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type MouseEvent,
  type ReactNode,
} from "react";
import { flushSync } from "react-dom";
import { isDue, loadDecks, reviewCard, type CardGrade, type Deck } from "@mivo/core";
import { pageSpace } from "../../hooks/pageSpace";
import { useDocVersion } from "../../hooks/useQuery";
import { tr, trCount } from "../../i18n";
import { MobileScreenHead } from "../../ui/MobileScreenHead";
import { CardsIcon } from "../../ui/icons";
import { MenuItem, PointerMenu } from "../../ui/PointerMenu";
import { CardReview } from "./CardReview";
import {
  afterAnswer,
  buildQueue,
  DECK_DRAG_TYPE,
  deckSections,
  startRun,
  tagsForSection,
  type DeckSection,
  type ReviewRun,
} from "./deckRun";
import { panelServices } from "../panelServices";
import { pageDeckSpace } from "./pageDecks";
import "./cards.css";

/** A request from a note's cards button; `at` makes a second press a new request. */
export interface OpenDeckRequest {
  id: string;
  at: number;
}

// The stamp of the last open request handled. It outlives the view: otherwise every later visit to
// the cards view would start the last requested deck again.
let handledOpenAt: number | null = null;

// The first click of a double click on a tile has already started a run, so the second click
// lands on the review screen; within this time it still opens the tile's note.
const DOUBLE_CLICK_MS = 500;

const due = (decks: readonly Deck[]) => decks.reduce((sum, d) => sum + d.due, 0);

// How often an open view looks whether the day has turned, besides when it comes back into view.
const DAY_CHECK_MS = 60_000;

function withExample(text: string, example: ReactNode): ReactNode {
  const [before, after] = text.split("{example}");
  return (
    <>
      {before}
      {after !== undefined && (
        <>
          {example}
          {after}
        </>
      )}
    </>
  );
}

function isTextField(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement &&
    (target.isContentEditable ||
      target.closest("input, textarea, select, [contenteditable]") !== null)
  );
}

/** The flash cards view: a gallery of decks in sections, and the review screen of a run. */
export function CardsPanel({
  onOpenNote,
  openDeck,
}: {
  onOpenNote: (noteId: string) => void;
  openDeck?: OpenDeckRequest | null;
}) {
  const panels = panelServices.use();
  const space = useMemo(() => pageDeckSpace(panels), [panels]);
  const ws = pageSpace().workspace;
  const [loaded, setLoaded] = useState<{ key: string; decks: Deck[] } | null>(null);
  // A load that failed for the current key: said, rather than an empty view that never fills.
  const [failed, setFailed] = useState<{ key: string; message: string } | null>(null);
  const [run, setRun] = useState<ReviewRun | null>(null);
  const running = run !== null;
  // What is due turns with the day: a view left open past midnight counts again.
  const [day, setDay] = useState(() => space.today());
  useEffect(() => {
    const check = () => setDay(space.today());
    check();
    const timer = setInterval(check, DAY_CHECK_MS);
    window.addEventListener("focus", check);
    document.addEventListener("visibilitychange", check);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", check);
      document.removeEventListener("visibilitychange", check);
    };
  }, [space]);
  // Nothing loads while a run is on, so an answer's write does not walk every note for the key;
  // nor is the root watched then, so that an answer draws the next card in one render, not two.
  const rootVersion = useDocVersion(undefined, !running);
  const key = useMemo(
    () =>
      running
        ? ""
        : `${day}#` +
          space.workspace
            .deckNotes()
            .map((n) => `${n.id}@${n.updated}`)
            .join("|"),
    [rootVersion, running, day, space],
  );
  const [dragOver, setDragOver] = useState<string | null>(null);
  const [tileMenu, setTileMenu] = useState<{ deck: Deck; x: number; y: number } | null>(null);
  const [sectionMenu, setSectionMenu] = useState<{
    path: string;
    decks: Deck[];
    x: number;
    y: number;
  } | null>(null);
  const runRef = useRef(run);
  runRef.current = run;
  const answering = useRef(false);
  // Set once a run has written an answer: the decks loaded before it no longer tell what is due.
  const wrote = useRef(false);
  const lastTileClick = useRef<{ id: string; at: number } | null>(null);

  // Every answer rewrites its note and so changes the key: nothing loads while a run is on, and
  // its end loads again.
  useEffect(() => {
    if (running) return;
    let current = true;
    loadDecks(space).then(
      (decks) => {
        if (!current) return;
        setFailed(null);
        setLoaded({ key, decks });
      },
      (error: unknown) => {
        if (!current) return;
        const message = error instanceof Error ? error.message : String(error);
        setFailed({ key, message });
      },
    );
    return () => {
      current = false;
    };
  }, [space, key, running]);

  const start = useCallback(
    (decks: readonly Deck[], practice: boolean) => {
      setTileMenu(null);
      setSectionMenu(null);
      setRun(startRun(buildQueue(decks, practice, space.today()), practice));
    },
    [space],
  );
  // A tap reviews what is due now, even before the view has counted the new day: a practice run
  // writes nothing, and would let a due card's answer go.
  const startDeck = useCallback(
    (deck: Deck) => start([deck], !deck.cards.some((card) => isDue(card, space.today()))),
    [space, start],
  );

  // A request counts once, and only against decks loaded for the current key.
  useEffect(() => {
    if (!openDeck || !loaded || loaded.key !== key || running) return;
    if (handledOpenAt === openDeck.at) return;
    handledOpenAt = openDeck.at;
    const deck = loaded.decks.find((d) => d.note.id === openDeck.id);
    if (deck) startDeck(deck);
  }, [openDeck, loaded, key, running, startDeck]);

  const show = useCallback(() => {
    setRun((r) => (r && r.queue[r.index] ? { ...r, shown: true } : r));
  }, []);

  const answer = useCallback(
    async (grade: CardGrade) => {
      const current = runRef.current;
      const item = current?.queue[current.index];
      if (!current || !item || !current.shown || answering.current) return;
      answering.current = true;
      try {
        const written = current.practice
          ? true
          : await reviewCard(space, item.note.id, item.card, grade).catch(() => false);
        if (written && !current.practice) wrote.current = true;
        // The write ends outside the key's event: without flushSync the next card would wait for
        // the scheduler's next turn, and maybe a frame, before it is drawn.
        flushSync(() =>
          setRun((r) => (r && r.queue[r.index] === item ? afterAnswer(r, grade, written) : r)),
        );
      } finally {
        answering.current = false;
      }
    },
    [space],
  );

  // Held keys repeat: without the repeat check a held Space would show and grade a card unseen.
  useEffect(() => {
    if (!running) return;
    const onKey = (event: KeyboardEvent) => {
      if (isTextField(event.target)) return;
      // A focused button answers Space itself, once, on release.
      if (event.target instanceof HTMLButtonElement && event.key === " ") return;
      const r = runRef.current;
      if (!r || !r.queue[r.index]) return;
      if (event.key === " " || event.key === "ArrowDown") event.preventDefault();
      if (event.repeat) return;
      if (!r.shown) {
        if (event.key === " ") show();
        return;
      }
      if (event.key === "ArrowLeft") void answer("forgot");
      else if (event.key === "ArrowDown") void answer("hard");
      else if (event.key === "ArrowRight" || event.key === " ") void answer("remembered");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [running, show, answer]);

  // The menus close on any key, as on any press outside them.
  const menuOpen = tileMenu !== null || sectionMenu !== null;
  useEffect(() => {
    if (!menuOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.target instanceof Element && event.target.closest(".pointer-menu")) return;
      setTileMenu(null);
      setSectionMenu(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [menuOpen]);

  // Until they are read again, the gallery shows nothing rather than cards this run has answered as
  // due, which a tap would review a second time today.
  const endRun = () => {
    setRun(null);
    if (!wrote.current) return;
    wrote.current = false;
    setLoaded(null);
  };

  const openFromDoubleClick = () => {
    const last = lastTileClick.current;
    if (!last || performance.now() - last.at > DOUBLE_CLICK_MS) return;
    lastTileClick.current = null;
    endRun();
    onOpenNote(last.id);
  };
  const onRootClick = (event: MouseEvent) => {
    if (event.detail === 2) openFromDoubleClick();
  };

  const onDrop = (event: DragEvent, path: string | null) => {
    event.preventDefault();
    setDragOver(null);
    const id = event.dataTransfer.getData(DECK_DRAG_TYPE);
    // Only a deck of this view: the data may come from another page.
    if (!loaded?.decks.some((d) => d.note.id === id)) return;
    const note = ws.getNote(id);
    if (!note) return;
    ws.updateNote(id, { tags: tagsForSection(note.tags, ws.reservedTag("cards"), path) });
  };

  const head = <MobileScreenHead title={tr("cards")} />;

  if (run) {
    return (
      <div className="cards-view" onClick={onRootClick} onDoubleClick={openFromDoubleClick}>
        <CardReview
          run={run}
          onBack={endRun}
          onOpenNote={(id) => {
            endRun();
            onOpenNote(id);
          }}
          onShow={show}
          onAnswer={(grade) => void answer(grade)}
        />
      </div>
    );
  }

  if (!loaded) {
    return (
      <div className="cards-view">
        {head}
        {failed?.key === key && (
          <p className="cards-error" role="alert">
            {tr("could-not-read-the-decks-value", { message: failed.message })}
          </p>
        )}
      </div>
    );
  }

  if (loaded.decks.length === 0) {
    return (
      <div className="cards-view">
        {head}
        <div className="empty-state cards-empty">
          <CardsIcon size={28} />
          <div className="empty-state-title">{tr("no-decks-yet")}</div>
          <p className="empty-state-hint">
            {withExample(
              tr("make-any-note-a-deck-from-its-menu-then-write-cards-as-value"),
              <code>{tr("card-example")}</code>,
            )}
          </p>
          <p className="empty-state-hint">
            {withExample(
              tr("subtags-of-cards-gather-notes-into-one-deck-value"),
              <code>cards/biology</code>,
            )}
          </p>
        </div>
      </div>
    );
  }

  const total = due(loaded.decks);
  const sections = deckSections(space, loaded.decks);

  const section = (s: DeckSection) => {
    const id = s.path ?? "";
    const sectionDue = due(s.decks);
    return (
      <section
        key={id}
        className={`cards-section${dragOver === id ? " drag-over" : ""}`}
        data-section={s.path ?? ""}
        onDragOver={(event) => {
          if (!event.dataTransfer.types.includes(DECK_DRAG_TYPE)) return;
          event.preventDefault();
          event.dataTransfer.dropEffect = "move";
          setDragOver(id);
        }}
        onDragLeave={(event) => {
          const to = event.relatedTarget;
          if (to instanceof Node && event.currentTarget.contains(to)) return;
          setDragOver((current) => (current === id ? null : current));
        }}
        onDrop={(event) => onDrop(event, s.path)}
      >
        {s.path !== null && (
          <div
            className="cards-section-head"
            onContextMenu={(event) => {
              event.preventDefault();
              setTileMenu(null);
              setSectionMenu({
                path: s.path!,
                decks: s.decks,
                x: event.clientX,
                y: Math.min(event.clientY, window.innerHeight - 100),
              });
            }}
          >
            <h3 className="cards-section-title">{s.path}</h3>
            <span className="cards-section-count">
              {sectionDue > 0
                ? tr("value-due-today", { count: sectionDue })
                : trCount("value-decks", s.decks.length)}
            </span>
            <span className="cards-section-actions">
              <button type="button" onClick={() => start(s.decks, true)}>
                {tr("practice")}
              </button>
              {sectionDue > 0 && (
                <button type="button" className="primary" onClick={() => start(s.decks, false)}>
                  {tr("review-deck")}
                </button>
              )}
            </span>
          </div>
        )}
        <div className="cards-grid">
          {s.decks.map((deck) => (
            <button
              type="button"
              key={deck.note.id}
              className={`cards-tile${deck.due === 0 ? " at-rest" : ""}`}
              title={tr("double-click-opens-the-note")}
              draggable
              onDragStart={(event) => {
                event.dataTransfer.setData(DECK_DRAG_TYPE, deck.note.id);
                event.dataTransfer.effectAllowed = "move";
              }}
              onClick={(event) => {
                if (event.detail > 1) return;
                lastTileClick.current = { id: deck.note.id, at: performance.now() };
                startDeck(deck);
              }}
              onContextMenu={(event) => {
                event.preventDefault();
                setSectionMenu(null);
                setTileMenu({
                  deck,
                  x: Math.min(event.clientX, window.innerWidth - 200),
                  y: Math.min(event.clientY, window.innerHeight - 140),
                });
              }}
            >
              <span className="cards-tile-title" dir="auto">
                {deck.note.title || tr("untitled")}
              </span>
              <span className="cards-tile-count">
                <b>{deck.due}</b> / {deck.cards.length}
              </span>
              {deck.due === 0 && deck.cards.length > 0 && (
                <span className="cards-badge">{tr("practice")}</span>
              )}
            </button>
          ))}
        </div>
      </section>
    );
  };

  return (
    <div className="cards-view">
      {head}
      <div className="cards-gallery">
        <div className="cards-intro">
          <div>
            <h2>{tr("decks")}</h2>
            <div className="cards-due-line">
              {total > 0 ? tr("value-due-today", { count: total }) : tr("nothing-due-today")}
            </div>
          </div>
          <div className="cards-intro-actions">
            <button type="button" onClick={() => start(loaded.decks, true)}>
              {tr("practice-everything")}
            </button>
            {total > 0 && (
              <button type="button" className="primary" onClick={() => start(loaded.decks, false)}>
                {tr("review-everything")}
              </button>
            )}
          </div>
        </div>
        {sections.map(section)}
      </div>
      {tileMenu && (
        <PointerMenu x={tileMenu.x} y={tileMenu.y} onClose={() => setTileMenu(null)}>
          {tileMenu.deck.due > 0 ? (
            <MenuItem onClick={() => start([tileMenu.deck], false)}>{tr("review-deck")}</MenuItem>
          ) : (
            <MenuItem onClick={() => start([tileMenu.deck], true)}>{tr("practice")}</MenuItem>
          )}
          {tileMenu.deck.due > 0 && (
            <MenuItem onClick={() => start([tileMenu.deck], true)}>{tr("practice")}</MenuItem>
          )}
          <MenuItem onClick={() => onOpenNote(tileMenu.deck.note.id)}>{tr("open-note")}</MenuItem>
        </PointerMenu>
      )}
      {sectionMenu && (
        <PointerMenu x={sectionMenu.x} y={sectionMenu.y} onClose={() => setSectionMenu(null)}>
          {due(sectionMenu.decks) > 0 && (
            <MenuItem onClick={() => start(sectionMenu.decks, false)}>{tr("review-deck")}</MenuItem>
          )}
          <MenuItem onClick={() => start(sectionMenu.decks, true)}>{tr("practice")}</MenuItem>
        </PointerMenu>
      )}
    </div>
  );
}
