"""The elements of WML 1.1 and the attributes each may carry, as the WML 1.1 document type
defines them (the document type itself cannot be fetched here, so the project keeps this
list). Used by wml_test.py to judge the pages the program writes for telephones."""

PUBLIC_ID = "-//WAPFORUM//DTD WML 1.1//EN"
SYSTEM_ID = "http://www.wapforum.org/DTD/wml_1.1.xml"

_CORE = {"id", "class"}
_LANG = _CORE | {"xml:lang"}
_TEXT = _LANG  # em, strong, b, i, u, big, small, td, br

ATTRIBUTES = {
    "wml": _LANG,
    "head": _CORE,
    "template": _CORE | {"onenterforward", "onenterbackward", "ontimer"},
    "access": _CORE | {"domain", "path"},
    "meta": _CORE | {"http-equiv", "name", "forua", "content", "scheme"},
    "card": _LANG | {"title", "newcontext", "ordered", "onenterforward", "onenterbackward", "ontimer"},
    "do": _LANG | {"type", "label", "name", "optional"},
    "onevent": _CORE | {"type"},
    "postfield": _CORE | {"name", "value"},
    "go": _CORE | {"href", "sendreferer", "method", "accept-charset"},
    "prev": _CORE,
    "refresh": _CORE,
    "noop": _CORE,
    "setvar": _CORE | {"name", "value"},
    "select": _LANG | {"title", "name", "value", "iname", "ivalue", "multiple", "tabindex"},
    "optgroup": _LANG | {"title"},
    "option": _LANG | {"value", "title", "onpick"},
    "input": _LANG | {"name", "type", "value", "format", "emptyok", "size", "maxlength", "tabindex", "title"},
    "fieldset": _LANG | {"title"},
    "timer": _CORE | {"name", "value"},
    "img": _LANG | {"alt", "src", "localsrc", "vspace", "hspace", "align", "height", "width"},
    "anchor": _LANG | {"title"},
    "a": _LANG | {"href", "title"},
    "table": _LANG | {"title", "align", "columns"},
    "tr": _CORE,
    "td": _TEXT,
    "em": _TEXT, "strong": _TEXT, "b": _TEXT, "i": _TEXT, "u": _TEXT, "big": _TEXT, "small": _TEXT,
    "p": _LANG | {"align", "mode"},
    "br": _TEXT,
}

# Attributes that must be present, and closed value sets.
REQUIRED = {"do": {"type"}, "go": {"href"}, "postfield": {"name", "value"}, "setvar": {"name", "value"},
            "img": {"alt", "src"}, "access": set(), "meta": {"content"}, "onevent": {"type"},
            "timer": {"value"}, "table": {"columns"}}
VALUES = {
    ("input", "type"): {"text", "password"},
    ("go", "method"): {"post", "get"},
    ("go", "sendreferer"): {"true", "false"},
    ("card", "newcontext"): {"true", "false"},
    ("card", "ordered"): {"true", "false"},
    ("do", "optional"): {"true", "false"},
    ("select", "multiple"): {"true", "false"},
    ("input", "emptyok"): {"true", "false"},
    ("p", "align"): {"left", "right", "center"},
    ("p", "mode"): {"wrap", "nowrap"},
    ("onevent", "type"): {"onpick", "onenterforward", "onenterbackward", "ontimer"},
}

# Where the structural elements may stand (the parent each needs).
PARENTS = {
    "head": {"wml"}, "template": {"wml"}, "card": {"wml"},
    "access": {"head"}, "meta": {"head"},
    "postfield": {"go"}, "setvar": {"go", "prev", "refresh"},
    "option": {"select", "optgroup"}, "optgroup": {"select", "optgroup"},
    "tr": {"table"}, "td": {"tr"},
    "p": {"card"},
    "timer": {"card"},
    "go": {"do", "onevent", "anchor"}, "prev": {"do", "onevent", "anchor"},
    "refresh": {"do", "onevent", "anchor"}, "noop": {"do", "onevent", "template"},
}

# Elements that hold no text of their own: only child elements and white space.
NO_TEXT = {"wml", "head", "template", "card", "do", "onevent", "go", "prev", "refresh", "select", "optgroup",
           "table", "tr"}
