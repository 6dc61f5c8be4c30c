<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>My word list - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main>
%%include%%bar.inc%%
<div class="head"><h1>My word list</h1></div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
<div class="spell">
<form method="post" action="%%action%%" id="editform">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="must_lock" value="1">
<label for="spelledit">Words the checker takes as right, separated by blanks, commas or line breaks</label>
<textarea id="spelledit" name="spelledit" rows="12">%%spelledit%%</textarea>
<p><button type="submit" class="btn" id="spell_save" name="spell_save" value="1">Save the list</button>
<button type="submit" class="btn light" id="spell_done" name="spell_done" value="1">Back to the message</button></p>
</form>
</div>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
