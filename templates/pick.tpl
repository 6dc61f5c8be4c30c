<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Addresses - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main>
%%include%%bar.inc%%
<div class="head"><h1>Addresses</h1></div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
<form method="post" action="%%action%%" class="compose" id="pickform">
<input type="hidden" name="cmd" value="pick_set">
<input type="hidden" name="page" value="pick">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<div class="row"><label for="abook_edit">Book</label><input type="text" id="abook_edit" name="abook_edit" value="%%abook_edit%%" maxlength="100"></div>
<div class="row"><label for="abook">Entries</label><textarea id="abook" name="abook" rows="10" placeholder="alias = name@example.org">%%abook%%</textarea></div>
<div class="row"><label for="toedit">Recent addresses</label><textarea id="toedit" name="toedit" rows="6">%%toedit%%</textarea></div>
<div class="row"><label for="gaddr_books">Group books</label><input type="text" id="gaddr_books" name="gaddr_books" value="%%gaddr_books%%" placeholder="user/book, ..."></div>
<div class="opts">
<label class="check"><input type="checkbox" id="autoadd" name="autoadd"%%ifequal%%autoadd%%checked%% checked%%endif%%> Remember the addresses I write to</label>
<label class="check"><input type="checkbox" id="autoadda" name="autoadda"%%ifequal%%autoadda%%checked%% checked%%endif%%> and add them to</label>
<select id="add_book" name="add_book" aria-label="Book for new addresses">%%ifdef%%addr_booksa%%%%addr_booksa%%%%else%%<option>(none)%%endif%%</option></select>
</div>
<div class="tools">
<button type="submit" id="pick_set" value="Save">Save</button>
<span class="sp"></span>
<button type="submit" id="del_abook" name="del_abook" value="Delete" class="danger">Delete this book</button>
</div>
</form>
%%ifdef%%addr_books%%<form method="get" action="%%action%%" class="compose" id="openbook">
<input type="hidden" name="cmd" value="edit_abook">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<div class="row"><label for="abook_pick">Open book</label><div class="inl"><select id="abook_pick" name="abook_edit">%%addr_books%%</option></select><button type="submit" id="open_abook" class="btn light">Open</button></div></div>
</form>
<form method="get" action="%%action%%" class="compose" id="onlybook">
<input type="hidden" name="cmd" value="pick_edit">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<div class="row"><label for="abook_only">Offer when writing</label><div class="inl"><select id="abook_only" name="abook_only">%%addr_books%%</option></select><button type="submit" id="use_only" class="btn light">Use</button></div></div>
</form>%%endif%%
<p class="foot">%%product%%</p>
</main>
</body>
</html>
