<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Empty the trash - Quillpad</title>
%%include%%style.inc%%
</head>
<body>
<main>
<h1>Empty the trash?</h1>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
<p>Every message in the trash will be removed for good.</p>
<p><a class="btn" id="confirmempty" href="%%action%%?cmd=empty&amp;utoken=%%utoken%%">Empty the trash</a></p>
<p><a id="cancel" href="%%action%%?cmd=list_waste&amp;utoken=%%utoken%%">Keep the messages</a></p>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
