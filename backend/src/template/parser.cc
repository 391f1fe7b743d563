/*
 * Turns template text into a syntax tree by recursive descent over the lexer's tokens. Statement
 * methods recurse through ParseNodes, which hands back the word that ended a body so that its
 * caller can tell end, else and catch apart. Expression methods call one another from the loosest
 * binding, the pipe, down to postfix forms and primaries. They share a cursor that only moves
 * forward, a nesting count and a table of blocks pointing into the tree being built. A syntax
 * error is thrown where it is met and ends the run in ParseTemplate.
 */
#include "template/parser.h"

#include <charconv>
#include <cmath>
#include <set>

#include "template/lexer.h"

namespace zorv::tmpl {

namespace {

// Thrown inside the parser only and turned into a ParseError by
// ParseTemplate, so that deep descent needs no error plumbing.
struct ParseFailure {
  ParseError error;
};

// The transparent comparator permits lookups by string_view without a temporary string. nil is in
// the set although it is a literal, so NameOrLiteral has to test for it first.
const std::set<std::string, std::less<>>& ReservedWords() {
  static const std::set<std::string, std::less<>> kWords = {
      "extends", "import", "include", "block", "end",  "yield", "content", "if",  "else", "range",
      "try",     "catch",  "return",  "and",   "or",   "not",   "nil",     "msg", "trans"};
  return kWords;
}

// Hexadecimal digits are summed up in a double, so long numbers lose precision instead of
// wrapping: 0x1F gives 1 * 16 + 15 = 31. The digits are not checked here; the lexer has to deliver
// well-formed text.
double NumberValue(const std::string& text) {
  if (text.size() > 2 && (text[1] == 'x' || text[1] == 'X')) {
    double value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
      value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value;
  }
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone when it overflows or underflows.
    size_t exponent = text.find_first_of("eE");
    // The sign of the exponent tells the two cases apart: 1e-999 becomes 0 and 1e999 becomes
    // infinity.
    bool negative_exponent = exponent != std::string::npos && exponent + 1 < text.size() && text[exponent + 1] == '-';
    return negative_exponent ? 0.0 : HUGE_VAL;
  }
  return value;
}

// Needs a token list that is not empty and ends with kEnd, since Peek and Next fall back on the
// last token. The list never changes after construction, so references to tokens stay valid while
// the cursor moves. Run moves the block table out, so an object serves one run.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  SyntaxTree Run() {
    SyntaxTree tree;
    std::string terminator = ParseNodes(tree.nodes);
    // At the top level no statement is open, so a returned word is a stray end, else or catch.
    // ParseNodes has just consumed it, which makes last_line_ its line.
    if (!terminator.empty()) Fail(last_line_, "unexpected " + terminator);
    tree.blocks = std::move(blocks_);
    return tree;
  }

 private:
  // Counts one level of recursion for as long as it lives; statements and expressions share the
  // count. An operand passes the guards of ParseTernary and ParseUnary, so each pair of
  // parentheses adds two levels: 63 pairs around a name in an output action reach 2 + 2 * 63 =
  // 128, and one more pair is refused. When the constructor throws, the destructor does not run,
  // but by then the parse is over.
  class DepthGuard {
   public:
    DepthGuard(Parser& parser, int line) : parser_(parser) {
      if (++parser_.depth_ > kMaxNesting) parser_.Fail(line, "template nested too deeply");
    }
    ~DepthGuard() { --parser_.depth_; }

   private:
    Parser& parser_;
  };

  [[noreturn]] void Fail(int line, std::string message) { throw ParseFailure{{line, std::move(message)}}; }

  // Looking past the end yields the last token, so lookahead of several tokens needs no bounds
  // check by the caller.
  const Token& Peek(size_t ahead = 0) const {
    size_t index = pos_ + ahead;
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  // The cursor stops on the last token, so further calls return that token again instead of
  // running off the list.
  const Token& Next() {
    const Token& token = Peek();
    if (pos_ < tokens_.size() - 1) ++pos_;
    last_line_ = token.line;
    return token;
  }
  bool IsOp(std::string_view op, size_t ahead = 0) const {
    return Peek(ahead).kind == TokenKind::kOperator && Peek(ahead).text == op;
  }
  // The kind is compared as well as the text, so a string literal "end" is not taken for the
  // keyword.
  bool IsWord(std::string_view word, size_t ahead = 0) const {
    return Peek(ahead).kind == TokenKind::kName && Peek(ahead).text == word;
  }
  void ExpectOp(std::string_view op) {
    if (!IsOp(op)) Fail(Peek().line, "expected " + std::string(op) + ", found " + Describe(Peek()));
    Next();
  }
  void ExpectClose() {
    if (Peek().kind != TokenKind::kClose) Fail(Peek().line, "unexpected " + Describe(Peek()) + " in action");
    Next();
  }
  std::string ExpectName(std::string_view what) {
    if (Peek().kind != TokenKind::kName) Fail(Peek().line, "expected " + std::string(what) + ", found " + Describe(Peek()));
    return Next().text;
  }
  static std::string Describe(const Token& token) {
    switch (token.kind) {
      case TokenKind::kClose: return "end of action";
      case TokenKind::kEnd: return "end of template";
      case TokenKind::kText: return "text";
      default: return "\"" + token.text + "\"";
    }
  }

  // Parses nodes until end of input or an action starting with end, else or
  // catch, whose word it returns (the rest of that action left unread).
  std::string ParseNodes(NodeList& nodes) {
    while (true) {
      const Token& token = Peek();
      if (token.kind == TokenKind::kEnd) return "";
      if (token.kind == TokenKind::kText) {
        auto node = NewNode(Node::Kind::kText, token.line);
        node->text = Next().text;
        nodes.push_back(std::move(node));
        continue;
      }
      Next();  // {{
      if (IsWord("end") || IsWord("else") || IsWord("catch")) return Next().text;
      nodes.push_back(ParseAction());
    }
  }

  std::unique_ptr<Node> NewNode(Node::Kind kind, int line) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    node->line = line;
    return node;
  }

  // An empty terminator means the input ran out, and the message then also names the line where
  // the statement began. Otherwise the wrong word has been consumed already and last_line_ points
  // at it, as for a second else in a range.
  void ExpectEnd(const std::string& terminator, int line, std::string_view what) {
    if (terminator != "end") Fail(terminator.empty() ? Peek().line : last_line_, terminator.empty() ? "unexpected end of template in " + std::string(what) + " started on line " + std::to_string(line)
                                                       : "unexpected " + terminator + " in " + std::string(what));
    ExpectClose();
  }

  // Starts after the opening delimiter, and each branch consumes its own closing one. Keywords are
  // tested before the assignment forms, so a statement word followed by := still goes to its
  // statement. One token of lookahead separates "x = 1" from an output that begins with x.
  std::unique_ptr<Node> ParseAction() {
    const Token& token = Peek();
    int line = token.line;
    if (token.kind == TokenKind::kClose) Fail(line, "missing value in action");
    if (token.kind == TokenKind::kName) {
      const std::string& word = token.text;
      if (word == "if") return ParseIf();
      if (word == "range") return ParseRange();
      if (word == "try") return ParseTry();
      if (word == "block") return ParseBlock();
      if (word == "yield") return ParseYield();
      if (word == "return") return ParseReturn();
      if (word == "include" || word == "import" || word == "extends") {
        Next();
        std::string target = Peek().kind == TokenKind::kString || Peek().kind == TokenKind::kRawString ? Peek().text : "";
        Fail(line, word + ": template \"" + target + "\" not found: no other templates are available");
      }
      if (IsOp(":=", 1) || IsOp("=", 1)) return ParseDeclareOrAssign();
    }
    auto node = NewNode(Node::Kind::kOutput, line);
    node->expr = ParsePipeline();
    ExpectClose();
    return node;
  }

  // The name _ is kept for the slot in a pipe stage, so it can't be declared or assigned.
  void CheckVariableName(const std::string& name, int line) {
    if (name == "_" || ReservedWords().count(name) > 0) Fail(line, "cannot use " + name + " as a variable name");
  }

  std::unique_ptr<Node> ParseDeclareOrAssign() {
    int line = Peek().line;
    std::string name = Next().text;
    CheckVariableName(name, line);
    bool declare = Next().text == ":=";
    auto node = NewNode(declare ? Node::Kind::kDeclare : Node::Kind::kAssign, line);
    node->name = std::move(name);
    node->expr = ParsePipeline();
    ExpectClose();
    return node;
  }

  std::unique_ptr<Node> ParseIf() {
    int line = Next().line;  // if
    DepthGuard guard(*this, line);
    auto node = NewNode(Node::Kind::kIf, line);
    node->expr = ParsePipeline();
    ExpectClose();
    std::string terminator = ParseNodes(node->body);
    if (terminator == "else") {
      node->has_else = true;
      if (IsWord("if")) {
        // The nested if reads the one end that closes the whole chain, so the outer if returns
        // without expecting another. Its guard is still alive here, so each "else if" counts
        // towards the nesting limit.
        node->else_body.push_back(ParseIf());
        return node;
      }
      ExpectClose();
      terminator = ParseNodes(node->else_body);
    }
    ExpectEnd(terminator, line, "if");
    return node;
  }

  std::unique_ptr<Node> ParseRange() {
    int line = Next().line;  // range
    DepthGuard guard(*this, line);
    auto node = NewNode(Node::Kind::kRange, line);
    // The cursor moves only once a whole prefix up to := has been recognised; otherwise the name
    // belongs to the expression. "range i, v := xs" is recognised by tokens 0 to 3 and gives name
    // i and value_name v, while "range xs" leaves both empty.
    if (Peek().kind == TokenKind::kName && IsOp(":=", 1)) {
      node->name = Next().text;
      Next();
    } else if (Peek().kind == TokenKind::kName && IsOp(",", 1) && Peek(2).kind == TokenKind::kName && IsOp(":=", 3)) {
      node->name = Next().text;
      Next();
      node->value_name = Next().text;
      Next();
    }
    if (!node->name.empty()) CheckVariableName(node->name, line);
    if (!node->value_name.empty()) CheckVariableName(node->value_name, line);
    node->expr = ParsePipeline();
    ExpectClose();
    std::string terminator = ParseNodes(node->body);
    if (terminator == "else") {
      node->has_else = true;
      ExpectClose();
      terminator = ParseNodes(node->else_body);
    }
    ExpectEnd(terminator, line, "range");
    return node;
  }

  std::unique_ptr<Node> ParseTry() {
    int line = Next().line;  // try
    DepthGuard guard(*this, line);
    auto node = NewNode(Node::Kind::kTry, line);
    ExpectClose();
    std::string terminator = ParseNodes(node->body);
    if (terminator == "catch") {
      // Set even when the catch has neither a name nor a body, so that it differs from a try
      // without a catch.
      node->has_else = true;
      if (Peek().kind == TokenKind::kName) {
        node->name = Next().text;
        CheckVariableName(node->name, line);
      }
      ExpectClose();
      terminator = ParseNodes(node->else_body);
    }
    ExpectEnd(terminator, line, "try");
    return node;
  }

  std::unique_ptr<Node> ParseBlock() {
    int line = Next().line;  // block
    DepthGuard guard(*this, line);
    auto node = NewNode(Node::Kind::kBlock, line);
    node->name = ExpectName("block name");
    if (blocks_.count(node->name) > 0) Fail(line, "block " + node->name + " defined twice");
    if (IsOp("(")) {
      Next();
      while (!IsOp(")")) {
        BlockParam param;
        param.name = ExpectName("parameter name");
        CheckVariableName(param.name, line);
        if (IsOp("=")) {
          Next();
          // A default is read below the pipe level, so a | after it is not consumed and fails the
          // check for a comma.
          param.default_value = ParseTernary();
        }
        node->params.push_back(std::move(param));
        // The comma is required between parameters and allowed after the last one, because the
        // loop tests for the closing parenthesis again.
        if (!IsOp(")")) ExpectOp(",");
      }
      Next();
    }
    ExpectClose();
    ExpectEnd(ParseNodes(node->body), line, "block");
    // The table holds a plain pointer while the tree owns the node. Moving the unique_ptr into a
    // node list leaves the node at its address, so the pointer holds for as long as the tree does.
    blocks_[node->name] = node.get();
    return node;
  }

  std::unique_ptr<Node> ParseYield() {
    int line = Next().line;  // yield
    auto node = NewNode(Node::Kind::kYield, line);
    node->name = ExpectName("block name");
    if (node->name == "content") Fail(line, "yield content is not supported");
    if (IsOp("(")) {
      Next();
      while (!IsOp(")")) {
        YieldArg arg;
        // A name directly followed by = makes a named argument; everything else is positional. In
        // "yield b(x = 1, y)" x is named and y is a value. The order of the two sorts is not
        // checked here.
        if (Peek().kind == TokenKind::kName && IsOp("=", 1)) {
          arg.name = Next().text;
          Next();
        }
        arg.value = ParsePipeline();
        node->args.push_back(std::move(arg));
        if (!IsOp(")")) ExpectOp(",");
      }
      Next();
    }
    ExpectClose();
    return node;
  }

  std::unique_ptr<Node> ParseReturn() {
    int line = Next().line;  // return
    auto node = NewNode(Node::Kind::kReturn, line);
    if (Peek().kind != TokenKind::kClose) node->expr = ParsePipeline();
    ExpectClose();
    return node;
  }

  // Expressions.

  ExprPtr NewExpr(Expr::Kind kind, int line, std::vector<ExprPtr> operands = {}) {
    auto expr = std::make_unique<Expr>();
    expr->kind = kind;
    expr->line = line;
    // Operator and postfix chains are built by loops, which DepthGuard does not count, yet they
    // make deep trees. The height catches them: 1+1+1 has height 3, and a chain of 129 terms is
    // refused. Null operands are the open bounds of a slice.
    for (const auto& operand : operands) {
      if (operand) expr->height = std::max(expr->height, operand->height + 1);
    }
    if (expr->height > kMaxNesting) Fail(line, "expression nested too deeply");
    expr->operands = std::move(operands);
    return expr;
  }

  ExprPtr Binary(std::string op, ExprPtr left, ExprPtr right) {
    int line = left->line;
    std::vector<ExprPtr> operands;
    operands.push_back(std::move(left));
    operands.push_back(std::move(right));
    auto expr = NewExpr(Expr::Kind::kBinary, line, std::move(operands));
    expr->name = std::move(op);
    return expr;
  }

  // Rewrites each stage into a call on the value so far. "x | f(1)" becomes f(x, 1), "x | f(1, _)"
  // becomes f(1, x), and "x | f | g" becomes g(f(x)).
  ExprPtr ParsePipeline() {
    ExprPtr value = ParseTernary();
    while (IsOp("|")) {
      int line = Next().line;
      std::string name = ExpectName("function name after |");
      auto callee = NewExpr(Expr::Kind::kName, line);
      callee->name = std::move(name);
      std::vector<ExprPtr> args;
      if (IsOp("(")) args = ParseArguments();
      int slots = 0;
      for (auto& arg : args) {
        if (arg->kind == Expr::Kind::kName && arg->name == "_") {
          ++slots;
          arg = std::move(value);
        }
      }
      // With a second slot, value was already moved from and that argument is null, so this check
      // must come before the call is built.
      if (slots > 1) Fail(line, "more than one _ in a pipe stage");
      if (slots == 0) args.insert(args.begin(), std::move(value));
      args.insert(args.begin(), std::move(callee));
      value = NewExpr(Expr::Kind::kCall, line, std::move(args));
    }
    return value;
  }

  // Nested ternaries group to the right: "a ? b : c ? d : e" is a ? b : (c ? d : e). A pipe binds
  // more loosely still, so "a ? b : c | f" passes the chosen value to f.
  ExprPtr ParseTernary() {
    DepthGuard guard(*this, Peek().line);
    ExprPtr condition = ParseLogical();
    if (!IsOp("?")) return condition;
    int line = Next().line;
    ExprPtr then_value = ParseTernary();
    ExpectOp(":");
    ExprPtr else_value = ParseTernary();
    std::vector<ExprPtr> operands;
    operands.push_back(std::move(condition));
    operands.push_back(std::move(then_value));
    operands.push_back(std::move(else_value));
    return NewExpr(Expr::Kind::kTernary, line, std::move(operands));
  }

  // Both operators share one level and group to the left, so "a || b && c" reads as (a || b) && c.
  // The words and, or are stored as their symbols.
  ExprPtr ParseLogical() {
    ExprPtr left = ParseEquality();
    while (true) {
      std::string op;
      if (IsOp("&&") || IsWord("and")) op = "&&";
      if (IsOp("||") || IsWord("or")) op = "||";
      if (op.empty()) return left;
      Next();
      left = Binary(op, std::move(left), ParseEquality());
    }
  }

  // Parses one level of left-grouping operators, with operand as the next tighter level: "10 - 4 -
  // 3" becomes (10 - 4) - 3. Whole tokens are compared, so < does not match <=.
  ExprPtr ParseLevel(std::initializer_list<std::string_view> ops, ExprPtr (Parser::*operand)()) {
    ExprPtr left = (this->*operand)();
    while (true) {
      std::string op;
      for (std::string_view candidate : ops) {
        if (IsOp(candidate)) op = candidate;
      }
      if (op.empty()) return left;
      Next();
      left = Binary(op, std::move(left), (this->*operand)());
    }
  }

  // This chain of operand functions is the precedence table, loosest first; "a + b * c == d" reads
  // as (a + (b * c)) == d.
  ExprPtr ParseEquality() { return ParseLevel({"==", "!="}, &Parser::ParseComparison); }
  ExprPtr ParseComparison() { return ParseLevel({"<", "<=", ">", ">="}, &Parser::ParseAdditive); }
  ExprPtr ParseAdditive() { return ParseLevel({"+", "-"}, &Parser::ParseMultiplicative); }
  ExprPtr ParseMultiplicative() { return ParseLevel({"*", "/", "%"}, &Parser::ParseUnary); }

  // Binds tighter than the binary operators and looser than postfix forms: "not a == b" is (!a) ==
  // b, and "-a.b" negates the field.
  ExprPtr ParseUnary() {
    DepthGuard guard(*this, Peek().line);
    if (IsOp("!") || IsWord("not") || IsOp("-") || IsOp("+")) {
      int line = Peek().line;
      std::string op = Next().text;
      if (op == "not") op = "!";
      std::vector<ExprPtr> operands;
      operands.push_back(ParseUnary());
      auto expr = NewExpr(Expr::Kind::kUnary, line, std::move(operands));
      expr->name = std::move(op);
      return expr;
    }
    return ParsePostfix();
  }

  std::vector<ExprPtr> ParseArguments() {
    ExpectOp("(");
    std::vector<ExprPtr> args;
    while (!IsOp(")")) {
      // A slot is recognised only when it is the whole argument. In anything longer, such as "_ +
      // 1", the _ reaches NameOrLiteral and is refused.
      if (Peek().kind == TokenKind::kName && Peek().text == "_" && (IsOp(",", 1) || IsOp(")", 1))) {
        auto slot = NewExpr(Expr::Kind::kName, Next().line);
        slot->name = "_";
        args.push_back(std::move(slot));
      } else {
        args.push_back(ParsePipeline());
      }
      if (!IsOp(")")) ExpectOp(",");
    }
    Next();
    return args;
  }

  ExprPtr ParsePostfix() {
    ExprPtr value = ParsePrimary();
    while (true) {
      int line = Peek().line;
      if (Peek().kind == TokenKind::kField) {
        std::vector<ExprPtr> operands;
        operands.push_back(std::move(value));
        value = NewExpr(Expr::Kind::kField, line, std::move(operands));
        value->name = Next().text;
      } else if (IsOp("[")) {
        value = ParseIndex(std::move(value));
      } else if (IsOp("(")) {
        std::vector<ExprPtr> args = ParseArguments();
        // ParseArguments accepts slots for pipe stages too, so plain calls must reject them: "x |
        // f(g(_))" fails here.
        for (const auto& arg : args) {
          if (arg->kind == Expr::Kind::kName && arg->name == "_") Fail(line, "_ is only allowed as an argument of a pipe stage");
        }
        args.insert(args.begin(), std::move(value));
        value = NewExpr(Expr::Kind::kCall, line, std::move(args));
      } else {
        return value;
      }
    }
  }

  ExprPtr ParseIndex(ExprPtr value) {
    int line = Next().line;  // [
    // An open bound stays in the operands as null, so a slice has three entries: "a[:2]" gives a,
    // null and 2.
    ExprPtr low = IsOp(":") ? nullptr : ParsePipeline();
    std::vector<ExprPtr> operands;
    operands.push_back(std::move(value));
    if (IsOp(":")) {
      Next();
      ExprPtr high = IsOp("]") ? nullptr : ParsePipeline();
      ExpectOp("]");
      operands.push_back(std::move(low));
      operands.push_back(std::move(high));
      return NewExpr(Expr::Kind::kSlice, line, std::move(operands));
    }
    if (!low) Fail(line, "missing index");
    ExpectOp("]");
    operands.push_back(std::move(low));
    return NewExpr(Expr::Kind::kIndex, line, std::move(operands));
  }

  ExprPtr Literal(int line, Value value) {
    auto expr = NewExpr(Expr::Kind::kLiteral, line);
    expr->literal = std::move(value);
    return expr;
  }

  ExprPtr ParsePrimary() {
    const Token& token = Next();
    switch (token.kind) {
      case TokenKind::kNumber: return Literal(token.line, NumberValue(token.text));
      case TokenKind::kChar: return Literal(token.line, NumberValue(token.text));
      case TokenKind::kString:
      case TokenKind::kRawString: return Literal(token.line, token.text);
      case TokenKind::kDot: return NewExpr(Expr::Kind::kContext, token.line);
      // A leading field is looked up in the context, so ".a" becomes field a of a context node;
      // ParsePostfix adds whatever follows.
      case TokenKind::kField: {
        std::vector<ExprPtr> operands;
        operands.push_back(NewExpr(Expr::Kind::kContext, token.line));
        auto field = NewExpr(Expr::Kind::kField, token.line, std::move(operands));
        field->name = token.text;
        return field;
      }
      case TokenKind::kName: return NameOrLiteral(token);
      case TokenKind::kOperator:
        if (token.text == "(") {
          ExprPtr inner = ParsePipeline();
          ExpectOp(")");
          return inner;
        }
        break;
      default: break;
    }
    Fail(token.line, "unexpected " + Describe(token) + " in operand");
  }

  ExprPtr NameOrLiteral(const Token& token) {
    if (token.text == "true") return Literal(token.line, true);
    if (token.text == "false") return Literal(token.line, false);
    if (token.text == "nil") return Literal(token.line, Value());
    if (token.text == "_") Fail(token.line, "_ is only allowed as an argument of a pipe stage");
    if (ReservedWords().count(token.text) > 0) Fail(token.line, "unexpected " + token.text + " in operand");
    auto name = NewExpr(Expr::Kind::kName, token.line);
    name->name = token.text;
    return name;
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int depth_ = 0;
  // Line of the token consumed last, for errors about a word that Next has already passed.
  int last_line_ = 1;
  std::map<std::string, const Node*, std::less<>> blocks_;
};

}  // namespace

// Lexer and parser errors leave in the same form. When a ParseFailure unwinds the parser, the
// partly built tree is freed through its unique_ptrs.
std::variant<SyntaxTree, ParseError> ParseTemplate(std::string_view text) {
  auto lexed = Lex(text);
  if (auto* error = std::get_if<LexError>(&lexed)) return ParseError{error->line, error->message};
  try {
    return Parser(std::move(std::get<std::vector<Token>>(lexed))).Run();
  } catch (const ParseFailure& failure) {
    return failure.error;
  }
}

}  // namespace zorv::tmpl
