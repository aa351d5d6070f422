import type { CardGrade } from "@mivo/core";
import { tr, trCount } from "../../i18n";
import { itemsLeft, type ReviewRun } from "./deckRun";

/** The note's title, and the card's section after it unless the section only repeats the title. */
export function reviewTitle(title: string, section: string): string {
  const name = title || tr("untitled");
  const same = (a: string) => a.trim().toLocaleLowerCase();
  return section && same(section) !== same(name) ? `${name} › ${section}` : name;
}

/** The review screen of a run: its head, the card with its answer, and the grade buttons. */
export function CardReview({
  run,
  onBack,
  onOpenNote,
  onShow,
  onAnswer,
}: {
  run: ReviewRun;
  onBack(): void;
  onOpenNote(noteId: string): void;
  onShow(): void;
  onAnswer(grade: CardGrade): void;
}) {
  const item = run.queue[run.index];
  const left = itemsLeft(run);
  return (
    <div className="cards-review">
      <div className="cards-review-head">
        <button type="button" className="cards-back" onClick={onBack}>
          ← {tr("decks")}
        </button>
        {item && (
          <button
            type="button"
            className="cards-review-note"
            onClick={() => onOpenNote(item.note.id)}
          >
            {reviewTitle(item.note.title, item.card.section)}
          </button>
        )}
        {item && (
          <span className="cards-review-left">
            {run.practice && `${tr("practice")} · `}
            {tr("value-left", { count: left })}
          </span>
        )}
      </div>
      {item ? (
        <>
          <div className="cards-card" data-testid="review-card">
            <div className="cards-question" dir="auto">
              {item.card.question}
            </div>
            <div className="cards-answer" dir="auto" hidden={!run.shown}>
              {item.card.answer}
            </div>
          </div>
          {/* Separate elements per state, hidden rather than built again for every card: a button
              focused by a press never turns into another. */}
          <div className="cards-actions" hidden={!run.shown}>
            <button type="button" className="cards-grade forgot" onClick={() => onAnswer("forgot")}>
              {tr("forgot")}
            </button>
            <button type="button" className="cards-grade hard" onClick={() => onAnswer("hard")}>
              {tr("hard")}
            </button>
            <button
              type="button"
              className="cards-grade remembered"
              onClick={() => onAnswer("remembered")}
            >
              {tr("remembered")}
            </button>
          </div>
          <div className="cards-actions" hidden={run.shown}>
            <button type="button" className="cards-show primary" onClick={onShow}>
              {tr("show-answer")}
            </button>
          </div>
        </>
      ) : (
        <div className="cards-done">
          <div className="cards-done-title">
            {run.answers > 0 ? tr("done-for-today") : tr("nothing-due-today")}
          </div>
          {run.answers > 0 && <div>{trCount("value-answers", run.answers)}</div>}
          <button type="button" className="primary" onClick={onBack}>
            {tr("back-to-decks")}
          </button>
        </div>
      )}
    </div>
  );
}
