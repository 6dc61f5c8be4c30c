<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Supervised accounts - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main>
%%include%%bar.inc%%
<div class="head"><h1>Supervised accounts</h1></div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
<p>Mail to a supervised account from a sender its accept list does not name comes to you first. Accept the sender and the message goes on; reject it and that sender is refused from then on.</p>
<form method="post" action="%%action%%" class="child" id="childform" autocomplete="off">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="must_lock" value="1">
<fieldset id="pick"><legend>Account</legend>
<label>Supervised account <select id="child_pick" name="child_edit">%%child_pick%%</select></label>
<button type="submit" class="light" id="child_show" name="child_load" value="1">Show</button>
</fieldset>
<fieldset id="takeon"><legend>Supervise another account</legend>
<label>Account (name or address) <input type="text" id="new_child" name="child_new"></label>
<label>Its password <input type="password" id="child_pass" name="child_pass"></label>
<p class="hint">The account's own password shows that you may supervise it. It is checked once and not kept.</p>
</fieldset>
%%ifdef%%child_edit%%
<fieldset id="childlists"><legend>Lists of %%child_edit%%</legend>
<label for="ch_accept_from">Accept mail from (one address or pattern a line)</label>
<textarea id="ch_accept_from" name="ch_accept_from">%%ch_accept_from%%</textarea>
<label for="ch_reject_from">Refuse mail from</label>
<textarea id="ch_reject_from" name="ch_reject_from">%%ch_reject_from%%</textarea>
</fieldset>
<div class="tools"><button type="submit" id="child_save" name="child_save" value="1">Save the lists</button><span class="sp"></span><button type="submit" class="light" id="child_release" name="child_release" value="1" formnovalidate>Stop supervising</button></div>
%%endif%%
</form>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
