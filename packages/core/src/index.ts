export * from "./ids";
export * from "./order";
export * from "./noteText";
export * from "./types";
export * from "./workspace";
