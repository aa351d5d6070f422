import { byIdDescending, type NoteMeta, type Workspace } from "@mivo/core";

// Reading every note's fields is the dearest part of drawing the list and of a search over 10,000
// notes, and both read them after the same transactions: one reading serves all until the next.
// Most transactions touch a note or two (a time of change after a pause in typing), so a reading
// after one copies the last list and reads again only the notes the transaction changed.

/** Past this many changed notes, reading them all is cheaper than placing each. */
const REREAD_ALL = 256;

interface Listing {
  /** The notes, newest id first, as last read; null before the first reading. */
  notes: readonly NoteMeta[] | null;
  /** Each note of `notes` by the key it has in the space's map of notes. */
  byKey: Map<string, NoteMeta>;
  /** Whether `notes` holds unique ids in order, which patching relies on. */
  ordered: boolean;
  /** Keys of notes added, changed or removed since `notes` was read. */
  changed: Set<string>;
  /** The list handed out since the last transaction; a transaction always ends with a new one. */
  handed: readonly NoteMeta[] | null;
}

const listings = new WeakMap<Workspace, Listing>();

/** How a patched reading differs from the one it was patched from. */
interface Step {
  from: readonly NoteMeta[];
  /** Notes of `from` that this reading no longer holds as the same objects. */
  gone: NoteMeta[];
  /** Notes of this reading that `from` did not hold as the same objects. */
  added: NoteMeta[];
}

const steps = new WeakMap<readonly NoteMeta[], Step>();
// Readings known to hold unique ids, newest first.
const inOrder = new WeakSet<readonly NoteMeta[]>();

/** Whether a reading is known to hold unique ids newest first, as an undamaged space does. */
export function listedInOrder(notes: readonly NoteMeta[]): boolean {
  return inOrder.has(notes);
}

/** Readings followed back by `listedChanges`; further apart, the caller compares them itself. */
const STEPS_FOLLOWED = 8;

/**
 * What differs between two readings of one space, from the record the patching keeps, without a
 * walk of either: the notes of `before` that `after` no longer holds as the same objects, and the
 * notes of `after` that `before` did not. Null where `after` was not patched, step by step, from
 * `before` within a few readings (or from a list read whole).
 */
export function listedChanges(
  before: readonly NoteMeta[],
  after: readonly NoteMeta[],
): { gone: NoteMeta[]; added: NoteMeta[] } | null {
  const path: Step[] = [];
  for (let at = after; at !== before;) {
    const step = steps.get(at);
    if (!step || path.length === STEPS_FOLLOWED) return null;
    path.push(step);
    at = step.from;
  }
  if (path.length === 1) return { gone: path[0]!.gone, added: path[0]!.added };
  // Oldest first: a note read again twice counts once, a note made and gone meanwhile not at all.
  const gone = new Map<string, NoteMeta>();
  const added = new Map<string, NoteMeta>();
  for (const step of path.reverse()) {
    for (const note of step.gone)
      if (added.get(note.id) === note) added.delete(note.id);
      else gone.set(note.id, note);
    for (const note of step.added) added.set(note.id, note);
  }
  return { gone: [...gone.values()], added: [...added.values()] };
}

/**
 * Every note as `listNotes` gives it, read at most once after each transaction of the space and
 * shared by every reader: callers must not change the list or its notes. A note no transaction
 * touched is the same object as in the list before.
 */
export function listedNotes(ws: Workspace): readonly NoteMeta[] {
  // Inside a transaction the notes may differ from what the last reading saw.
  if (ws.doc._transaction) return ws.listNotes();
  let listing = listings.get(ws);
  if (!listing) {
    listing = watch(ws);
    listings.set(ws, listing);
  }
  listing.handed ??= read(ws, listing);
  return listing.handed;
}

/**
 * Whether `same` holds for each note that differs between two readings, given as it was and as it
 * is (undefined for a note made or gone meanwhile).
 */
export function everyChangedNote(
  changes: { gone: readonly NoteMeta[]; added: readonly NoteMeta[] },
  same: (was: NoteMeta | undefined, now: NoteMeta | undefined) => boolean,
): boolean {
  const was = new Map(changes.gone.map((note) => [note.id, note]));
  for (const note of changes.added) {
    if (!same(was.get(note.id), note)) return false;
    was.delete(note.id);
  }
  for (const note of was.values()) if (!same(note, undefined)) return false;
  return true;
}

function watch(ws: Workspace): Listing {
  const listing: Listing = {
    notes: null,
    byKey: new Map(),
    ordered: false,
    changed: new Set(),
    handed: null,
  };
  ws.doc.on("afterTransaction", (tr) => {
    listing.handed = null;
    if (listing.notes === null) return;
    for (const [type, keys] of tr.changed) {
      if ((type as unknown) === ws.notes) {
        for (const key of keys) if (key !== null) listing.changed.add(key);
        continue;
      }
      // A field of one note: its map sits in the map of notes under the note's key.
      const item = type._item;
      if (item && item.parent === ws.notes && typeof item.parentSub === "string")
        listing.changed.add(item.parentSub);
    }
    if (listing.changed.size > REREAD_ALL) listing.notes = null;
  });
  return listing;
}

function read(ws: Workspace, listing: Listing): readonly NoteMeta[] {
  const from = listing.notes;
  const step: Step | null = from && { from, gone: [], added: [] };
  const patched = step && listing.ordered && patch(ws, listing, from!.slice(), step);
  if (patched) {
    listing.notes = patched;
    steps.set(patched, step);
  } else {
    // As `listNotes` reads them, each kept by its key for the next patch.
    const notes: NoteMeta[] = [];
    listing.byKey = new Map();
    for (const key of ws.notes.keys()) {
      const note = ws.getNote(key)!;
      notes.push(note);
      listing.byKey.set(key, note);
    }
    listing.notes = notes.sort(byIdDescending);
    // A damaged space (an entry without an id, or two of one id) is read whole every time.
    listing.ordered = notes.every(
      (n, i) => typeof n.id === "string" && (i === 0 || notes[i - 1]!.id > n.id),
    );
  }
  listing.changed.clear();
  if (listing.ordered) inOrder.add(listing.notes);
  // The next reading patches a copy of this list in order: a reader sorting it in place would
  // leave later readings wrong, so it throws instead.
  return Object.freeze(listing.notes);
}

/** Reads again the notes changed since `notes`; null where the list must be read whole. */
function patch(ws: Workspace, listing: Listing, notes: NoteMeta[], step: Step): NoteMeta[] | null {
  for (const key of listing.changed) {
    const old = listing.byKey.get(key);
    if (old) {
      const at = placeOf(notes, old);
      if (at < 0) return null;
      notes.splice(at, 1);
      listing.byKey.delete(key);
      step.gone.push(old);
    }
    if (!ws.notes.has(key)) continue;
    const note = ws.getNote(key);
    // Ids are unique and present in any sound space; the whole reading orders what is not.
    if (typeof note?.id !== "string") return null;
    const at = insertionPlace(notes, note.id);
    if (notes[at]?.id === note.id) return null;
    notes.splice(at, 0, note);
    listing.byKey.set(key, note);
    step.added.push(note);
  }
  return notes;
}

/** Where `note` itself stands in the list, found by its id; -1 when it is not there. */
function placeOf(notes: readonly NoteMeta[], note: NoteMeta): number {
  for (let at = insertionPlace(notes, note.id); at < notes.length; at++) {
    if (notes[at] === note) return at;
    if (notes[at]!.id !== note.id) break;
  }
  return notes.indexOf(note);
}

/** The first place whose id is not above `id` in a list in the notes' order (newest id first). */
export function insertionPlace(items: readonly { id: string }[], id: string): number {
  let lo = 0;
  let hi = items.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (items[mid]!.id > id) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
