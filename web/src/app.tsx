export function App() {
  return (
    <main>
      <h1>Orva</h1>
    </main>
  );
}
