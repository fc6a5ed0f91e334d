// The shell's file-system client. The shell answers only files the user picked in
// its open dialog, as bytes; text is decoded here.
import { invoke } from "./core";

export interface ReadFileOptions {
  encoding?: string;
}

function toBytes(answer: unknown): Uint8Array {
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  throw "unexpected answer from the file system service";
}

export async function readFile(path: string, options: ReadFileOptions = {}): Promise<Uint8Array> {
  return toBytes(await invoke<unknown>("plugin:fs|read_file", { path, options }));
}

export async function readTextFile(path: string, options: ReadFileOptions = {}): Promise<string> {
  const answer = await invoke<unknown>("plugin:fs|read_text_file", { path, options });
  if (typeof answer === "string") return answer;
  return new TextDecoder(options.encoding ?? "utf-8").decode(toBytes(answer));
}
