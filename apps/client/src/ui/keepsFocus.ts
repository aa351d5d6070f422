// A pointer press on a button moves the keyboard focus onto it: the words typed next went nowhere,
// and a space pressed the button again.

/** Spread on a button that, pressed with a pointer, leaves the keyboard focus where it was. */
export const keepsFocus = {
  onMouseDown: (event: { preventDefault(): void }) => event.preventDefault(),
} as const;
