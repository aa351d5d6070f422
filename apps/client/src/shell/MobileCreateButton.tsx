/** The floating button that makes a new note on the phone's notes scene. */
export function MobileCreateButton({
  label,
  hidden,
  onPress,
}: {
  label: string;
  hidden: boolean;
  onPress: () => void;
}) {
  if (hidden) return null;
  return (
    <button
      type="button"
      className="mobile-create"
      aria-label={label}
      title={label}
      onClick={onPress}
    >
      <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true">
        <path d="M12 5v14M5 12h14" stroke="currentColor" strokeWidth="2.2" strokeLinecap="round" />
      </svg>
    </button>
  );
}
