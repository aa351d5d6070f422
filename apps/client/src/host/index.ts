export * from "./bridge";
export * from "./environment";
export * from "./clipboard";
