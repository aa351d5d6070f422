/** The page's top component; the screens hang below it. */
export function App() {
  return (
    <main className="app" data-testid="app">
      <h1>Mivo</h1>
    </main>
  );
}
