/** The recovery phrase's words: the word at index b stands for the byte value b. */
// prettier-ignore
export const RECOVERY_WORDS: readonly string[] = Object.freeze([
  // 0–31
  "able", "acid", "acre", "aged", "also", "arch", "area", "army", "atom", "aunt", "away", "baby", "back", "bake", "bald", "band", "bank", "barn", "base", "bath", "beam", "bean", "bear", "beef", "bell", "belt", "bend", "best", "bike", "bird", "bite", "blue",
  // 32–63
  "boat", "body", "boil", "bold", "bone", "book", "boot", "born", "both", "bowl", "brave", "bread", "brick", "bring", "brush", "build", "bulk", "bush", "busy", "cake", "calm", "camp", "cane", "card", "care", "cart", "case", "cash", "cave", "cell", "chain", "chair",
  // 64–95
  "chalk", "charm", "chase", "cheap", "chess", "chief", "city", "clay", "clean", "clear", "climb", "clock", "cloth", "cloud", "coal", "coast", "coat", "coin", "cold", "cook", "cool", "copy", "cord", "cork", "corn", "cost", "crane", "crash", "cream", "crop", "crowd", "crown",
  // 96–127
  "cube", "curl", "cycle", "dance", "dark", "dawn", "deal", "deep", "deer", "desk", "dial", "dice", "dish", "dive", "dock", "door", "dove", "draft", "drain", "dream", "dress", "drift", "drink", "drive", "drum", "dust", "duty", "eagle", "early", "earth", "east", "edge",
  // 128–159
  "entry", "equal", "even", "exact", "face", "fact", "fade", "fair", "fall", "farm", "fast", "fear", "feast", "field", "film", "find", "fire", "fish", "flag", "flame", "flash", "fleet", "float", "flood", "floor", "flour", "flute", "foam", "fold", "fork", "form", "fort",
  // 160–191
  "frame", "fresh", "frost", "fruit", "fuel", "gain", "game", "gate", "gift", "glad", "glass", "globe", "glove", "goat", "gold", "grain", "grape", "grass", "green", "grid", "group", "grow", "guard", "guest", "guide", "hail", "half", "hall", "hand", "harbor", "hawk", "heart",
  // 192–223
  "heat", "hedge", "help", "herd", "hill", "hive", "hold", "home", "honey", "hood", "hook", "hope", "horn", "horse", "hotel", "hour", "house", "human", "hunt", "ice", "idea", "inch", "index", "iron", "island", "jacket", "jelly", "join", "joke", "judge", "juice", "jump",
  // 224–255
  "keep", "kettle", "key", "kind", "king", "kite", "knee", "knife", "knot", "lace", "lake", "lamp", "land", "lane", "large", "late", "laugh", "lawn", "layer", "leaf", "learn", "left", "lemon", "level", "light", "lime", "line", "lion", "list", "load", "loaf", "lock",
]);
