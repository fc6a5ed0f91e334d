// Smallest working memory sync until the real one lands: nothing travels.
export async function pullMemoryContext(_token: string): Promise<void> {}

export function scheduleMemoryContextPush(): Promise<void> {
  return Promise.resolve();
}
